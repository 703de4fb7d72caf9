// G.711 sample coding shared by the public calls and the G.711-to-AAC converter. Not installed.
#ifndef KESTA_G711_INTERNAL_H
#define KESTA_G711_INTERNAL_H

namespace kesta {

unsigned char LinearToAlaw(short sample);
unsigned char LinearToUlaw(short sample);
short AlawToLinear(unsigned char code);
short UlawToLinear(unsigned char code);
unsigned char AlawToUlaw(unsigned char code);
unsigned char UlawToAlaw(unsigned char code);
// len codes to len samples through whole-code tables.
void DecodeAlaw(const unsigned char *in, unsigned int len, short *out);
void DecodeUlaw(const unsigned char *in, unsigned int len, short *out);

}  // namespace kesta

#endif
