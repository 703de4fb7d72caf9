/*
 * nimbal: the device and cloud SDK.
 *
 * A flat C interface of NQ_ and RV_ functions over plain records. Functions return 0 when a request was accepted and
 * a negative value when it was not; outcomes arrive later through the callbacks registered by the NQ_Set... setters.
 * Records handed to callbacks stay valid only during the call; pointers returned by getters point into records that
 * the SDK owns and must be neither freed nor kept.
 */
#ifndef NIMBAL_H
#define NIMBAL_H

#if defined(NIMBAL_BUILDING)
#define NIMBAL_API __attribute__((visibility("default")))
#else
#define NIMBAL_API
#endif

#endif /* NIMBAL_H */
