// orvel-probe json <document> <arguments>: prints the text one feature JSON builder makes, byte for byte, so shell
// tests and outside judges can read it. Records are given as small JSON arguments:
//   voltage '{"<camId>": <frequency>, ...}'          whdr '{"<camId>": <mode>, ...}'
//   privacy '{"<camId>": [{"id": n, "points": [[x, y], ...]}, ...], ...}'
//   map '{"key": "value", ...}'                      robot <ctrlType> <module>
//   motion '{"<name>": [sensitive, status, trace, interval, activeTime], ...}'
//   sound <ctrlType> <loopCnt> <soundName>           light <ctrlType> <duration>
//   cruise <ctrlType> <cruiseId> <delayTime>
//   car <policyType> '{"status": b, "sensitive": n, "interval": n, "schedule": [[start, end, week], ...],
//                      "outputs": {"<type>": "<text>", ...}}'
//   lamp '{"brightness": n, "colorTemperature": n, "curModeId": "id", "modes": [["id", "name", b, t], ...]}'
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <json/json.h>

#include "WJsonUtils.h"

namespace {

bool ParseArg(const char *text, Json::Value *out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const std::string s(text);
    if (!reader->parse(s.data(), s.data() + s.size(), out, &errors)) {
        std::fprintf(stderr, "orvel-probe json: not JSON: %s\n", errors.c_str());
        return false;
    }
    return true;
}

int Int(const char *text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

using Builder = std::function<bool(int argc, char **argv, std::string *out)>;

template <typename Fill>
bool WithObject(int argc, char **argv, int index, Fill fill) {
    Json::Value arg;
    return argc > index && ParseArg(argv[index], &arg) && arg.isObject() && (fill(arg), true);
}

const std::map<std::string, Builder> &Builders() {
    static const std::map<std::string, Builder> builders{
        {"voltage",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 std::map<int32_t, int32_t> m;
                 for (auto it = a.begin(); it != a.end(); ++it) m[Int(it.name().c_str())] = it->asInt();
                 *out = WJsonUtils::voltageToJson(m);
             });
         }},
        {"whdr",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 std::map<int32_t, int32_t> m;
                 for (auto it = a.begin(); it != a.end(); ++it) m[Int(it.name().c_str())] = it->asInt();
                 *out = WJsonUtils::whdrModeToJson(m);
             });
         }},
        {"privacy",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 std::map<int32_t, win::PrivacyMaskInfo> m;
                 for (auto it = a.begin(); it != a.end(); ++it) {
                     win::PrivacyMaskInfo &info = m[Int(it.name().c_str())];
                     for (const Json::Value &r : *it) {
                         win::PrivacyMaskRegion region;
                         region.regionId = r["id"].asInt();
                         for (const Json::Value &p : r["points"]) region.points.push_back({p[0].asDouble(), p[1].asDouble()});
                         info.regions.push_back(region);
                     }
                 }
                 *out = WJsonUtils::privacyMaskToJson(m);
             });
         }},
        {"map",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 std::map<std::string, std::string> m;
                 for (auto it = a.begin(); it != a.end(); ++it) m[it.name()] = it->asString();
                 *out = WJsonUtils::mapToJson(m);
             });
         }},
        {"robot",
         [](int argc, char **argv, std::string *out) {
             if (argc < 2) return false;
             *out = WJsonUtils::robotCtrlToJson(Int(argv[0]), argv[1]);
             return true;
         }},
        {"motion",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 std::map<std::string, win::AlarmMotionProp> m;
                 for (auto it = a.begin(); it != a.end(); ++it) {
                     const Json::Value &v = *it;
                     m[it.name()] = {v[0].asInt(), v[1].asInt() != 0, v[2].asInt() != 0, v[3].asInt(), v[4].asInt()};
                 }
                 *out = WJsonUtils::motionPropToJson(m);
             });
         }},
        {"sound",
         [](int argc, char **argv, std::string *out) {
             if (argc < 3) return false;
             *out = WJsonUtils::soundOutputPropToJson({Int(argv[0]) != 0, Int(argv[1]), argv[2]});
             return true;
         }},
        {"light",
         [](int argc, char **argv, std::string *out) {
             if (argc < 2) return false;
             *out = WJsonUtils::lightOutputPropToJson({Int(argv[0]) != 0, Int(argv[1])});
             return true;
         }},
        {"cruise",
         [](int argc, char **argv, std::string *out) {
             if (argc < 3) return false;
             *out = WJsonUtils::cruiseParamToJson({Int(argv[0]), Int(argv[1]), Int(argv[2])});
             return true;
         }},
        {"car",
         [](int argc, char **argv, std::string *out) {
             if (argc < 2) return false;
             const int type = Int(argv[0]);
             return WithObject(argc, argv, 1, [&](const Json::Value &a) {
                 CarDetectionPolicyInfo p;
                 p.status = a["status"].asInt() != 0;
                 p.sensitive = a["sensitive"].asInt();
                 p.interval = a["interval"].asInt();
                 for (const Json::Value &s : a["schedule"]) p.scheduleList.push_back({s[0].asInt(), s[1].asInt(), s[2].asInt()});
                 const Json::Value &outputs = a["outputs"];
                 for (auto it = outputs.begin(); it != outputs.end(); ++it) p.outputMap[Int(it.name().c_str())] = it->asString();
                 *out = WJsonUtils::carDetectionPolicyToJson(p, type);
             });
         }},
        {"lamp",
         [](int argc, char **argv, std::string *out) {
             return WithObject(argc, argv, 0, [&](const Json::Value &a) {
                 LampModeSettings s;
                 s.curBrightness = {a["brightness"].asInt(), a["colorTemperature"].asInt()};
                 s.curModeId = a["curModeId"].asString();
                 for (const Json::Value &m : a["modes"]) s.modeList.push_back({m[0].asString(), m[1].asString(), m[2].asInt(), m[3].asInt()});
                 *out = WJsonUtils::lampModesToJson(s);
             });
         }},
    };
    return builders;
}

}  // namespace

int ProbeJson(int argc, char **argv) {
    if (argc < 1 || Builders().count(argv[0]) == 0) {
        std::fprintf(stderr, "usage: orvel-probe json <document> <arguments>; documents:");
        for (const auto &entry : Builders()) std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::string text;
    if (!Builders().at(argv[0])(argc - 1, argv + 1, &text)) {
        std::fprintf(stderr, "orvel-probe json %s: bad arguments\n", argv[0]);
        return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
