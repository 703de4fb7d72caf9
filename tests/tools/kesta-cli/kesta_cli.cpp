// kesta-cli: runs one kesta call family over stdin so shell and Python tests can hold kesta's output against
// openssl, coreutils and the test peers. Keys are given in hex on the command line (HMAC keys as text), data comes
// on stdin, results go to stdout raw (or in hex with -x). kesta's own diagnostic lines go to stderr, so stdout
// carries only the result.
//
// Exit status: 0 when the call succeeded, 1 when it reported failure, 2 for a usage or input error.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kesta.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Descriptor that WriteAll sends results to. main replaces it with a duplicate of the real stdout
// before any command runs, because descriptor 1 then leads to stderr.
int g_out_fd = STDOUT_FILENO;
// Set by -x and read only in Emit. Results that are text go through EmitLine and look the same
// with or without it.
bool g_hex_out = false;

const char kUsage[] =
    "usage: kesta-cli [-x] COMMAND ARGS < input > output\n"
    "  -x                              write binary results in lower-case hex\n"
    "  aes enc|dec BITS KEYHEX IVHEX   AES-CBC (BITS 128, 192 or 256), length a multiple of 16\n"
    "  ecb KEYHEX                      AES-128-ECB of the input text, zero-filled to 16 bytes\n"
    "  sha1                            SHA-1 of the input text, hex line\n"
    "  hmac256 KEY [SIZE]              HMAC-SHA256, upper-case hex line cut to SIZE (default 65)\n"
    "  hmac1b64 KEY [SIZE]             HMAC-SHA1 in Base64 (SIZE default 29)\n"
    "  base64 enc|dec                  Base64 of the input bytes / bytes of the input text\n"
    "  url [SIZE]                      form encoding of the input bytes into SIZE (default 4096); exit 1 on 0\n"
    "  rsa enc PUB.pem                 RSA PKCS#1 v1.5 block of the input text\n"
    "  rsa verify PUB.pem SIG          checks SIG (a file) over the input's MD5; prints 1 or 0\n"
    "  des enc|dec KEYHEX              DES-ECB, 8-byte key, length a multiple of 8\n"
    "  tdes enc|dec KEYHEX             three-key triple DES EDE ECB, 24-byte key\n"
    "  bf enc|dec KEYHEX               two-round Blowfish ECB through Kesta_BF_Encrypt / Kesta_BF_Decrypt\n"
    "  bfpad encr|decr KEYHEX          Kesta_CryptoBF_Encr (space padding) / Kesta_CryptoBF_Decr\n"
    "  bfpad encrex MODE KEYHEX        Kesta_CryptoBF_EncrEx (PKCS #5 padding) with context mode MODE\n"
    "  json                            parse the input and print it compactly\n";

// Returns the exit status for usage errors, so a command can reject its arguments with a single
// return statement. The text goes to stderr, which leaves the result stream empty.
int Usage(const char *why) {
    std::fprintf(stderr, "kesta-cli: %s\n%s", why, kUsage);
    return 2;
}

// Writes straight to the descriptor, since stdio's stdout is redirected by the time results
// appear. write may take only part of the data, so the loop moves on by what was accepted. An
// interrupted call is repeated; a return of 0 counts as failure, which keeps the loop from
// spinning without progress.
bool WriteAll(const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (len > 0) {
        const ssize_t n = write(g_out_fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Writes a binary result, raw or as two hex digits per byte, high half first: 0x0a becomes "0a".
// Only the hex form ends in a newline, so an empty result prints nothing raw and an empty line
// with -x. A failed write gives status 2, which keeps it apart from a failed kesta call.
int Emit(const unsigned char *data, size_t len) {
    if (g_hex_out) {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < len; ++i) {
            hex += kDigits[data[i] >> 4];
            hex += kDigits[data[i] & 0x0f];
        }
        hex += '\n';
        return WriteAll(hex.data(), hex.size()) ? 0 : 2;
    }
    return WriteAll(data, len) ? 0 : 2;
}

int EmitLine(const std::string &text) {
    const std::string line = text + "\n";
    return WriteAll(line.data(), line.size()) ? 0 : 2;
}

// Collects the stream in chunks until fread returns nothing. The bytes are kept as they are, NULs
// included; commands that need text cut them later with InputText.
Bytes ReadStream(FILE *f) {
    Bytes data;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
    return data;
}

// Leaves *out untouched when the file cannot be opened.
bool ReadFile(const char *path, Bytes *out) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    *out = ReadStream(f);
    std::fclose(f);
    return true;
}

// Turns each pair of digits into one byte: "0aff" gives 0x0a, 0xff. Empty text succeeds with no
// bytes, so callers must check the length they need. After a failure *out may hold the bytes
// parsed so far.
bool ParseHex(const char *text, Bytes *out) {
    const size_t len = std::strlen(text);
    if (len % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < len; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char *end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol has to consume both characters. For "4g" it stops after the first one, and the
        // pair is refused.
        if (end != pair + 2) return false;
        out->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// Accepts a decimal number only if it fills the whole text and fits in 32 bits, so "12x" and ""
// fail. *out is written on success only.
bool ParseInt(const char *text, int *out) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older value would look
    // like an error here.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// The input as a NUL-terminated text (it ends at its first NUL, as the text calls read it).
std::string InputText(const Bytes &in) { return std::string(in.begin(), in.end()).c_str(); }

// The key length must agree with BITS: 192 needs 24 bytes, or 48 hex digits. The || chain stops at
// the first failure, so argv is read only once argc is known to be 4.
int CmdAes(int argc, char **argv, const Bytes &in) {
    Bytes key, iv;
    int bits = 0;
    if (argc != 4 || !ParseInt(argv[1], &bits) || !ParseHex(argv[2], &key) || !ParseHex(argv[3], &iv) ||
        key.size() * 8 != static_cast<size_t>(bits) || iv.size() != 16) {
        return Usage("aes needs enc|dec, BITS, a key of BITS/8 bytes and a 16-byte IV");
    }
    const bool enc = std::strcmp(argv[0], "enc") == 0;
    if (!enc && std::strcmp(argv[0], "dec") != 0) return Usage("aes enc or aes dec");
    Bytes out(in.size());
    const int len = static_cast<int>(in.size());
    int rc;
    // 128-bit keys go through the calls without a bit count and the other sizes through the _Ex
    // calls, so both pairs of entry points can be exercised.
    if (bits == 128) {
        rc = enc ? Kesta_Aec_Encrypt(key.data(), iv.data(), in.data(), out.data(), len)
                 : Kesta_Aec_Decrypt(key.data(), iv.data(), in.data(), out.data(), len);
    } else {
        rc = enc ? Kesta_Aec_Encrypt_Ex(key.data(), bits, iv.data(), in.data(), out.data(), len)
                 : Kesta_Aec_Decrypt_Ex(key.data(), bits, iv.data(), in.data(), out.data(), len);
    }
    if (rc != 0) return 1;
    return Emit(out.data(), out.size());
}

int CmdEcb(int argc, char **argv, const Bytes &in) {
    Bytes key;
    if (argc != 1 || !ParseHex(argv[0], &key) || key.size() != 16) return Usage("ecb needs a 16-byte key");
    const std::string text = InputText(in);
    // Rounds up to whole blocks: 5 characters give 16, 16 stay 16 and 17 give 32. Empty text gives
    // 0.
    const size_t rounded = (text.size() + 15) / 16 * 16;
    // The extra byte keeps the buffer terminated even when the text fills its last block exactly.
    // The encrypt call takes no length, so the zeros behind the text serve as both fill and
    // terminator.
    std::vector<char> buf(rounded + 1, 0);
    std::memcpy(buf.data(), text.data(), text.size());
    Bytes out(rounded);
    if (Kesta_Aec_Ecb_Encrypt(key.data(), buf.data(), out.data()) != 0) return 1;
    return Emit(out.data(), out.size());
}

int CmdSha1(int argc, char **, const Bytes &in) {
    if (argc != 0) return Usage("sha1 takes no arguments");
    // 40 hex digits for the 20-byte digest, plus the terminator.
    char out[41];
    if (Kesta_Sha1_Encrypt(InputText(in).c_str(), out) != 0) return 1;
    return EmitLine(out);
}

int CmdHmac(bool sha256, int argc, char **argv, const Bytes &in) {
    // The defaults fit the full result and its terminator: 64 hex digits for SHA-256, or 28 Base64
    // characters for the 20 bytes of SHA-1.
    int size = sha256 ? 65 : 29;
    if (argc < 1 || argc > 2 || (argc == 2 && (!ParseInt(argv[1], &size) || size < 0 || size > 4096))) {
        return Usage("hmac needs a key text and an optional size of 0 to 4096");
    }
    // A guard byte behind the given size shows an overrun as a wrong result.
    std::vector<char> out(static_cast<size_t>(size) + 1, '\x7f');
    const std::string msg = InputText(in);
    const int rc = sha256 ? Kesta_HmacSha256_Encrypt(msg.c_str(), out.data(), size, argv[0])
                          : Kesta_HmacSha1_ToBase64(msg.c_str(), out.data(), size, argv[0]);
    // With SIZE 11 the buffer has 12 bytes, and out[11] must still hold the guard value after the
    // call.
    if (out[static_cast<size_t>(size)] != '\x7f') {
        std::fprintf(stderr, "kesta-cli: the call wrote behind its output size\n");
        return 1;
    }
    // Success means the call returned the size it was given. Size 0 is counted as failure even if
    // the call returns 0: the buffer then holds only the guard byte, with no terminator for
    // EmitLine to stop at.
    if (rc != size || size == 0) return 1;
    return EmitLine(out.data());
}

int CmdBase64(int argc, char **argv, const Bytes &in) {
    if (argc != 1) return Usage("base64 enc or base64 dec");
    if (std::strcmp(argv[0], "enc") == 0) {
        // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes give 8 characters,
        // plus 1 for the terminator.
        std::vector<char> out(4 * ((in.size() + 2) / 3) + 1);
        Kesta_Base64_Enc(in.data(), static_cast<int>(in.size()), out.data());
        return EmitLine(out.data());
    }
    if (std::strcmp(argv[0], "dec") == 0) {
        const std::string text = InputText(in);
        // Each 4 characters decode to at most 3 bytes, and one spare group covers a tail that is
        // not a full 4: 8 characters reserve 9 bytes, 7 reserve 6.
        Bytes out(3 * (text.size() / 4 + 1));
        const int n = Kesta_Base64_Dec(text.c_str(), out.data());
        return Emit(out.data(), static_cast<size_t>(n));
    }
    return Usage("base64 enc or base64 dec");
}

int CmdUrl(int argc, char **argv, const Bytes &in) {
    int size = 4096;
    if (argc > 1 || (argc == 1 && (!ParseInt(argv[0], &size) || size < 1 || size > (1 << 24)))) {
        return Usage("url takes an optional output size of 1 or more");
    }
    // The buffer starts zero-filled, so it reads as an empty string if the call writes nothing.
    std::vector<char> out(static_cast<size_t>(size));
    const int n =
        Kesta_Https_URLEncode(reinterpret_cast<const char *>(in.data()), static_cast<int>(in.size()), out.data(), size);
    // The buffer is printed even when the call returns 0, so a test can see what a failed call
    // left there. A write error (2) takes precedence over the status 1 for that 0.
    const int rc = EmitLine(out.data());
    return rc != 0 ? rc : (n == 0 ? 1 : 0);
}

// The PEM file is read before the subcommand is looked at, so an unreadable key is a usage error
// for enc and verify alike. A wrong word, a wrong argument count or an unreadable signature file
// falls through to the last Usage.
int CmdRsa(int argc, char **argv, const Bytes &in) {
    Bytes pem;
    if (argc < 2 || !ReadFile(argv[1], &pem)) return Usage("rsa needs enc|verify and a readable PEM file");
    const std::string pem_text(pem.begin(), pem.end());
    if (std::strcmp(argv[0], "enc") == 0 && argc == 2) {
        Bytes out(1024);  // room for a modulus of up to 8192 bits
        const int n = Kesta_RsaPublic_Enc(InputText(in).c_str(), out.data(), pem_text.c_str());
        if (n <= 0) return 1;
        return Emit(out.data(), static_cast<size_t>(n));
    }
    Bytes sig;
    if (std::strcmp(argv[0], "verify") == 0 && argc == 3 && ReadFile(argv[2], &sig)) {
        // The data goes in with its length, so NULs in it count, unlike the text that enc takes.
        // The PEM length includes the terminating NUL, hence the + 1.
        const int ok =
            Kesta_Public_Verify(in.data(), static_cast<int>(in.size()), sig.data(), static_cast<int>(sig.size()),
                                pem_text.c_str(), static_cast<int>(pem_text.size() + 1));
        // Only a return of exactly 1 counts as a match; any other value prints 0 and exits with 1.
        const int rc = EmitLine(ok == 1 ? "1" : "0");
        return rc != 0 ? rc : (ok == 1 ? 0 : 1);
    }
    return Usage("rsa enc PUB.pem, or rsa verify PUB.pem SIG");
}

// Any word other than "enc" sets *enc to false, even one that is then refused, so the flag means
// something only when this returns true.
bool ParseDirection(const char *word, bool *enc) {
    *enc = std::strcmp(word, "enc") == 0;
    return *enc || std::strcmp(word, "dec") == 0;
}

// DES and triple DES one block at a time over a context's subkey tables.
int CmdDes(bool triple, int argc, char **argv, const Bytes &in) {
    const size_t key_len = triple ? 24 : 8;
    Bytes key;
    bool enc = false;
    if (argc != 2 || !ParseDirection(argv[0], &enc) || !ParseHex(argv[1], &key) || key.size() != key_len) {
        return Usage(triple ? "tdes needs enc|dec and a 24-byte key" : "des needs enc|dec and an 8-byte key");
    }
    if (in.size() % 8 != 0) return Usage("the input length must be a multiple of 8");
    // The last argument has to match the union member used below: u.tdes is read after 2, u.des
    // after 1.
    ST_KESTA_CRYPTO *ctx = Kesta_CreateCrypto(key.data(), static_cast<int>(key.size()), triple ? 2 : 1);
    if (ctx == nullptr) return 1;
    Bytes out(in.size());
    int rc = 0;
    if (!triple && enc) {
        // The standalone key schedule must give the context's encryption table.
        uint32_t table[32];
        rc = Kesta_Des_Main_Key(table, key.data());
        // A mismatch sets rc, which skips the block loop and ends in status 1, but still passes
        // the delete call for the context.
        if (rc == 0 && std::memcmp(table, ctx->u.des.EncKeys, sizeof(table)) != 0) rc = -1;
    }
    // ECB treats the blocks independently, so 24 input bytes take three rounds at offsets 0, 8 and
    // 16. The first failing block stops the loop, and then nothing is printed. Empty input runs no
    // round and succeeds with an empty result.
    for (size_t off = 0; rc == 0 && off < in.size(); off += 8) {
        if (triple) {
            rc = Kesta_TDes_Crypt(enc ? ctx->u.tdes.EncKeys : ctx->u.tdes.DecKeys, &in[off], &out[off]);
        } else {
            rc = Kesta_Des_Crypt(enc ? ctx->u.des.EncKeys : ctx->u.des.DecKeys, &in[off], &out[off]);
        }
    }
    Kesta_DeleteCrypto(ctx);
    if (rc != 0) return 1;
    return Emit(out.data(), out.size());
}

// Kesta_BF_Encrypt and Kesta_BF_Decrypt work in place on two 32-bit halves, so this command does
// the conversion between bytes and words itself.
int CmdBf(int argc, char **argv, const Bytes &in) {
    Bytes key;
    bool enc = false;
    if (argc != 2 || !ParseDirection(argv[0], &enc) || !ParseHex(argv[1], &key) || key.empty()) {
        return Usage("bf needs enc|dec and a key of 1 byte or more");
    }
    if (in.size() % 8 != 0) return Usage("the input length must be a multiple of 8");
    ST_KESTA_CRYPTO *ctx = Kesta_CreateCrypto(key.data(), static_cast<int>(key.size()), 0);
    if (ctx == nullptr) return 1;
    Bytes out(in.size());
    for (size_t off = 0; off < in.size(); off += 8) {
        const unsigned char *b = &in[off];
        // The first byte is the highest: 01 02 03 04 becomes 0x01020304. Widening to uint32_t
        // before the shift matters, as a byte of 0x80 or more shifted by 24 would not fit in a
        // signed int.
        uint32_t l = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        uint32_t r = (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
        if (enc) {
            Kesta_BF_Encrypt(ctx, &l, &r);
        } else {
            Kesta_BF_Decrypt(ctx, &l, &r);
        }
        // Writes both halves back in the same byte order; i = 0 shifts by 24 and yields the top
        // byte.
        for (int i = 0; i < 4; ++i) {
            out[off + i] = static_cast<unsigned char>(l >> (24 - 8 * i));
            out[off + 4 + i] = static_cast<unsigned char>(r >> (24 - 8 * i));
        }
    }
    Kesta_DeleteCrypto(ctx);
    return Emit(out.data(), out.size());
}

int CmdBfPad(int argc, char **argv, const Bytes &in) {
    Bytes key;
    int mode = 0;
    const bool ex = argc == 3 && std::strcmp(argv[0], "encrex") == 0;
    const bool encr = argc == 2 && std::strcmp(argv[0], "encr") == 0;
    const bool decr = argc == 2 && std::strcmp(argv[0], "decr") == 0;
    // The form check comes first because it guarantees at least two arguments, which argv[argc -
    // 1] relies on. The key is the last argument in all three forms; mode stays 0 unless encrex
    // supplies it.
    if ((!ex && !encr && !decr) || (ex && !ParseInt(argv[1], &mode)) || !ParseHex(argv[argc - 1], &key)) {
        return Usage("bfpad encr KEYHEX, bfpad decr KEYHEX or bfpad encrex MODE KEYHEX");
    }
    ST_KESTA_CRYPTO *ctx = Kesta_CreateCrypto(key.data(), static_cast<int>(key.size()), mode);
    if (ctx == nullptr) return 1;
    Bytes buf(in);
    buf.resize(in.size() + 8);  // the padding room both calls ask for
    const int len = static_cast<int>(in.size());
    int n;
    if (decr) {
        // The decrypt call reports success as 0, not as a length, so it is mapped to the input
        // length here. The output therefore keeps any padding bytes. The encrypt calls return the
        // length to print.
        n = Kesta_CryptoBF_Decr(ctx, buf.data(), len) == 0 ? len : -1;
    } else {
        n = ex ? Kesta_CryptoBF_EncrEx(ctx, buf.data(), len, mode) : Kesta_CryptoBF_Encr(ctx, buf.data(), len);
    }
    Kesta_DeleteCrypto(ctx);
    // A length of 0 is valid only for empty input; for anything longer it means the call failed.
    if (n < 0 || (n == 0 && len != 0)) return 1;
    return Emit(buf.data(), static_cast<size_t>(n));
}

int CmdJson(int argc, char **, const Bytes &in) {
    if (argc != 0) return Usage("json takes no arguments");
    ST_KESTA_JSON *item = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(in.data()), in.size());
    if (item == nullptr) return 1;
    char *text = Kesta_Json_Print(item);
    // The printed text is a separate allocation, so the tree can go before the text is checked or
    // used. The text is released with its own call after it has been written.
    Kesta_Json_Delete(item);
    if (text == nullptr) return 1;
    const int rc = EmitLine(text);
    Kesta_Json_DePrint(text);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    int first = 1;
    // -x is recognised only in front of the command; anywhere else it is an ordinary argument.
    if (argc > first && std::strcmp(argv[first], "-x") == 0) {
        g_hex_out = true;
        ++first;
    }
    if (argc <= first) return Usage("no command");
    const std::string cmd = argv[first];
    // The commands see only what follows their name: for "-x aes enc 128 KEY IV" first is 2,
    // args[0] is "enc" and nargs is 4.
    char **args = argv + first + 1;
    const int nargs = argc - first - 1;

    // Results go to the saved stdout; kesta's diagnostic lines on stdout land on stderr instead.
    std::fflush(stdout);
    // The duplicate must be taken before dup2 replaces descriptor 1, or the way to the real stdout
    // would be lost.
    g_out_fd = dup(STDOUT_FILENO);
    if (g_out_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kesta-cli: dup");
        return 2;
    }
    // Input is read to its end before the command name is examined, so even an unknown command
    // waits for the end of stdin.
    const Bytes in = ReadStream(stdin);

    int rc;
    if (cmd == "aes") {
        rc = CmdAes(nargs, args, in);
    } else if (cmd == "ecb") {
        rc = CmdEcb(nargs, args, in);
    } else if (cmd == "sha1") {
        rc = CmdSha1(nargs, args, in);
    } else if (cmd == "hmac256" || cmd == "hmac1b64") {
        rc = CmdHmac(cmd == "hmac256", nargs, args, in);
    } else if (cmd == "base64") {
        rc = CmdBase64(nargs, args, in);
    } else if (cmd == "url") {
        rc = CmdUrl(nargs, args, in);
    } else if (cmd == "rsa") {
        rc = CmdRsa(nargs, args, in);
    } else if (cmd == "des" || cmd == "tdes") {
        rc = CmdDes(cmd == "tdes", nargs, args, in);
    } else if (cmd == "bf") {
        rc = CmdBf(nargs, args, in);
    } else if (cmd == "bfpad") {
        rc = CmdBfPad(nargs, args, in);
    } else if (cmd == "json") {
        rc = CmdJson(nargs, args, in);
    } else {
        rc = Usage("unknown command");
    }
    // Pushes out diagnostic lines still buffered by stdio, which go to stderr. Results need no
    // flush because WriteAll does not buffer.
    std::fflush(stdout);
    close(g_out_fd);
    return rc;
}
