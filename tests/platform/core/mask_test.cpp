#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "quil.h"

namespace {

std::string Mask(const std::string &in) {
    char *out = Quil_LogMaskJsonAlloc(in.c_str());
    EXPECT_NE(out, nullptr);
    std::string s = out != nullptr ? out : "";
    free(out);
    return s;
}

struct MaskCase {
    const char *name;
    const char *in;
    const char *want;
    bool valid_json;  // the input is JSON, so the output must be JSON too
};

const MaskCase kCases[] = {
    {"token member", R"({"UserToken":"abc123","Name":"cam"})", R"({"UserToken":"***","Name":"cam"})", true},
    {"every name part, any case",
     R"({"password":"p@ss","Pwd":"x","PSWD":"y","ClientSecret":"s","EncKey":"k","TOKEN":"t"})",
     R"({"password":"***","Pwd":"***","PSWD":"***","ClientSecret":"***","EncKey":"***","TOKEN":"***"})", true},
    {"passwd spellings of the device commands", R"({"PassWd":"a","Passwd":"b","ApHasPassWd":1,"SSID":"s"})",
     R"({"PassWd":"***","Passwd":"***","ApHasPassWd":"***","SSID":"s"})", true},
    {"tickets and the work-order password",
     R"({"Ticket":"t1","WechatTicket":"t2","WorkOrderPassWd":"w","WorkOrderID":"o"})",
     R"({"Ticket":"***","WechatTicket":"***","WorkOrderPassWd":"***","WorkOrderID":"o"})", true},
    {"named members; CODE stays",
     R"({"EncLoad":"L","EncLv":2,"BindCode":"B","VerifyCode":"V","AuthCode":"A","CODE":0,"Code":"c"})",
     R"({"EncLoad":"***","EncLv":"***","BindCode":"***","VerifyCode":"***","AuthCode":"***","CODE":0,"Code":"c"})",
     true},
    {"nested objects and arrays",
     R"({"BODY":{"List":[{"DID":"d1","DevSecret":"s1"},{"DID":"d2","GroupKey":{"a":"b","c":[1,{"d":"}"}]}}]}})",
     R"({"BODY":{"List":[{"DID":"d1","DevSecret":"***"},{"DID":"d2","GroupKey":"***"}]}})", true},
    {"array under a secret name", R"({"Keys":["k1","k2"],"n":1})", R"({"Keys":"***","n":1})", true},
    {"white space around the colon", R"({ "Password" : "a b c" , "n" : 1 })", R"({ "Password" : "***" , "n" : 1 })",
     true},
    {"escaped quote inside a secret", R"({"pwd":"a\"b,c\\","n":1})", R"({"pwd":"***","n":1})", true},
    {"literal values", R"({"HasKey":true,"Token":null,"EncLv":-1.5e3})",
     R"({"HasKey":"***","Token":"***","EncLv":"***"})", true},
    {"URL loses its query and fragment",
     R"({"Url":"https://cdn.example.com/a/b.jpg?X-Sig=abc&Expires=1","u2":"HTTP://h/p#frag","u3":"ftp://h/p?q"})",
     R"({"Url":"https://cdn.example.com/a/b.jpg","u2":"HTTP://h/p","u3":"ftp://h/p?q"})", true},
    {"URL with escaped slashes", R"({"Url":"https:\/\/h\/p?sig=zz"})", R"({"Url":"https:\/\/h\/p"})", true},
    {"URL inside a text", R"({"msg":"get http://h/x?token=1 failed"})", R"({"msg":"get http://h/x failed"})", true},
    {"JSON nested in a string", R"({"EmbedBussInf":"{\"token\":\"abc\",\"x\":1}"})",
     R"({"EmbedBussInf":"{\"token\":\"***\",\"x\":1}"})", true},
    {"JSON nested twice", R"({"a":"{\"b\":\"{\\\"token\\\":\\\"zz\\\"}\"}"})",
     R"({"a":"{\"b\":\"{\\\"token\\\":\\\"***\\\"}\"}"})", true},
    {"nested secret object in a string", R"({"a":"{\"Key\":{\"x\":\"y\"},\"n\":2}"})",
     R"({"a":"{\"Key\":\"***\",\"n\":2}"})", true},
    {"names that hold no secret", R"({"CODE":200,"METHOD":"4174","SEQID":"12","DID":"DID_1"})",
     R"({"CODE":200,"METHOD":"4174","SEQID":"12","DID":"DID_1"})", true},
    {"cut inside a secret string", R"({"DID":"d1","UserToken":"abcdef)", R"({"DID":"d1","UserToken":"***")", false},
    {"cut inside a secret object", R"({"GroupKey":{"a":"sec)", R"({"GroupKey":"***")", false},
    {"cut after the colon", R"({"token":)", R"({"token":)", false},
    {"cut inside a nested string", R"({"a":"{\"token\":\"abc"})", R"({"a":"{\"token\":\"***\""})", false},
    {"stray quote before", R"(garbage " {"token":"abc"} more")", R"(garbage " {"token":"***")", false},
    // Broken right after a secret value: the rest of the enclosing object goes with it.
    {"garbage after a secret value", R"({"pwd":"ab"cd","n":1})", R"({"pwd":"***")", false},
    {"garbage after a secret word", R"({"BindCode":12}34,"n":1})", R"({"BindCode":"***"})", false},
    {"bare names", R"({token:abc,x:1})", R"({token:"***",x:1})", false},
    {"single quotes", R"({'token': 'abc'})", R"({'token': '***'})", false},
    {"form text", "token=abc&pwd=x&user=me", R"(token="***"&pwd="***"&user=me)", false},
    {"empty text", "", "", false},
};

TEST(QuilMask, TableOfJsonAndBrokenText) {
    for (const auto &c : kCases) {
        EXPECT_EQ(Mask(c.in), c.want) << c.name;
    }
}

// Python's json judges that masking keeps JSON valid and leaves "***" where the secrets were.
TEST(QuilMask, MaskedJsonStaysValidJson) {
    char path[] = "/tmp/quil-mask-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    for (const auto &c : kCases) {
        if (c.valid_json) {
            fprintf(f, "%s\n", Mask(c.in).c_str());
        }
    }
    fclose(f);
    std::string cmd = std::string(
                          "/usr/bin/python3 -c 'import json,sys\n"
                          "for n,l in enumerate(open(sys.argv[1])):\n"
                          "    json.loads(l)\n"
                          "print(\"ok\")' ") +
                      path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    int rc = pclose(p);
    unlink(path);
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 127) {
        GTEST_SKIP() << "no /usr/bin/python3";
    }
    EXPECT_EQ(std::string(buf, n), "ok\n");
}

// The secret letters 'Q' occur nowhere else, so any 'Q' in the output is a leak.
const char kSecretDoc[] =
    R"({"METHOD":"2012","BODY":{"UserToken":"QQQQ","List":[{"DID":"d1","DevSecret":"QQ QQ"},)"
    R"({"EncKey":"QQ\"QQ","GroupKey":{"a":"QQ","b":["QQ"]}}],"Body":"{\"pwd\":\"QQQ\"}","BindCode":QQQQ}})";

TEST(QuilMask, NoSecretLeaksFromTextCutAnywhere) {
    std::string doc = kSecretDoc;
    ASSERT_EQ(Mask(doc).find('Q'), std::string::npos) << Mask(doc);
    for (size_t len = 0; len <= doc.size(); len++) {
        std::string out = Mask(doc.substr(0, len));
        ASSERT_EQ(out.find('Q'), std::string::npos) << "cut at " << len << ": " << out;
    }
}

// Secret values that are plain strings or words, where one stray character can't turn secret text into another
// member: a closer inserted inside a secret object would (its rest then is valid JSON of its parent), so the
// document with secret objects gets every stray but the closers.
const char kPlainSecretDoc[] =
    R"({"METHOD":"2012","BODY":{"UserToken":"QQQQ","List":[{"DID":"d1","DevSecret":"QQ QQ"},{"EncKey":"QQ\"QQ"}],)"
    R"("Body":"{\"pwd\":\"QQQ\",\"n\":2}","BindCode":QQQQ,"n":1}})";

void ExpectNoLeakWithStrays(const std::string &doc, const std::string &strays) {
    auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 && c != 'Q'; };
    for (char stray : strays) {
        for (size_t at = 0; at <= doc.size(); at++) {
            // A name cut in two ("User"Token") is no longer a secret name; a stray anywhere else must not leak.
            if (at > 0 && at < doc.size() && is_word(doc[at - 1]) && is_word(doc[at])) {
                continue;
            }
            std::string broken = doc;
            broken.insert(at, 1, stray);
            std::string out = Mask(broken);
            ASSERT_EQ(out.find('Q'), std::string::npos)
                << "'" << stray << "' at " << at << ": " << broken << " -> " << out;
        }
    }
}

TEST(QuilMask, NoSecretLeaksFromAStrayCharacterAnywhere) {
    ExpectNoLeakWithStrays(kPlainSecretDoc, "\"\\{}[]:,'=");
    ExpectNoLeakWithStrays(kSecretDoc, "\"\\{[:,'=");
}

// Random structural noise with secret names in it: the lexer must neither crash nor read out of bounds (ASan), and
// a value after "token": never survives whole.
TEST(QuilMask, RandomNoiseIsHandled) {
    const char alphabet[] = "{}[]\":,'=\\ \nab1";
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; round++) {
        std::string text;
        int len = static_cast<int>(next() % 60);
        for (int i = 0; i < len; i++) {
            if (next() % 10 == 0) {
                text += "\"token\":\"QQQQ\"";
            } else {
                text += alphabet[next() % (sizeof(alphabet) - 1)];
            }
        }
        std::string out = Mask(text);
        ASSERT_EQ(out.find("QQQQ"), std::string::npos) << text << " -> " << out;
    }
}

TEST(QuilMask, BufferCallCutsTerminatesAndReportsTheFullLength) {
    const char *in = R"({"token":"abc","n":1})";
    const std::string want = R"({"token":"***","n":1})";
    char out[8];
    EXPECT_EQ(Quil_LogMaskJson(in, out, sizeof(out)), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(out), want.substr(0, 7));
    char big[64];
    EXPECT_EQ(Quil_LogMaskJson(in, big, sizeof(big)), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(big), want);
    EXPECT_EQ(Quil_LogMaskJson(nullptr, big, sizeof(big)), -1);
    EXPECT_EQ(Quil_LogMaskJson(in, nullptr, 8), -1);
    EXPECT_EQ(Quil_LogMaskJsonAlloc(nullptr), nullptr);
}

TEST(QuilMask, UrlForLoggingLosesItsQuery) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        {"https://api.example.com/v1/login?token=abc&x=1", "https://api.example.com/v1/login"},
        {"https://h/p#frag", "https://h/p"},
        {"https://h/p", "https://h/p"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[128];
        EXPECT_EQ(Quil_LogUrl(c.in, out, sizeof(out)), static_cast<int>(strlen(c.want)));
        EXPECT_STREQ(out, c.want);
    }
    char small[6];
    EXPECT_EQ(Quil_LogUrl("https://h/p?q", small, sizeof(small)), 11);
    EXPECT_STREQ(small, "https");
    EXPECT_EQ(Quil_LogUrl(nullptr, small, sizeof(small)), -1);
}

}  // namespace
