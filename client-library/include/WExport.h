// Export marker of liborvel's public classes. Everything else in the library is hidden, and the version script
// keeps only W..., win:: and WIN_Product:: names.
#ifndef WEXPORT_H
#define WEXPORT_H

#define WIN_EXPORT __attribute__((visibility("default")))

#endif
