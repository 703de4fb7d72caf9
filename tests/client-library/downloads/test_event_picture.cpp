// WEventPictureDownload over the SDK double: the pictures read from the files a python script writes (judged against
// the file's own bytes), the requests the SDK gets, refusals, cancels and second requests.
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "WEventPictureDownload.h"
#include "WPictureFile.h"
#include "media_test_util.h"

namespace {

using orvtest::CallsOf;
using orvtest::Events;

// A file that can't be opened gives an empty string and no error, so a caller that needs content
// has to check the size.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns each notification into a text such as "finished f1 2", file id and number of pictures, and
// keeps the picture bytes for comparison.
class RecordingPictures : public WEventPictureDownload {
public:
    // Cancels while events, mutex and pictures still exist; they are destroyed right after this
    // body, and a notification uses all three.
    ~RecordingPictures() { cancelDown(); }

    void onRequestFailed() override { events.add("failed"); }
    void onRequestFinished(const std::string &fileId, std::vector<win::ImageDataInfo> pictures) override {
        std::vector<std::string> copies;
        for (const win::ImageDataInfo &picture : pictures) {
            // Copies the bytes, as each entry is only a pointer and a length and nothing here
            // relies on the pointer after the notification.
            copies.emplace_back(reinterpret_cast<const char *>(picture.data), static_cast<size_t>(picture.length));
        }
        {
            // The block releases this lock before events.add takes its own. The pictures are
            // stored before the event is added, so whoever sees the event finds them in place.
            std::lock_guard<std::mutex> lock(mutex);
            this->pictures = copies;
        }
        events.add("finished " + fileId + " " + std::to_string(copies.size()));
    }

    Events events;
    std::mutex mutex;
    std::vector<std::string> pictures;
};

class EventPicture : public orvtest::MediaTest {
protected:
    // Runs the script once for the whole suite; a failing script is reported here with its command
    // line. The quotes around both paths allow spaces in them.
    static void SetUpTestSuite() {
        const std::string dir = std::string(ORV_PICTURE_DIR);
        const std::string command = "python3 \"" ORV_PICTURE_SCRIPT "\" \"" + dir + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static std::string Fixture(const std::string &name) { return std::string(ORV_PICTURE_DIR) + "/" + name; }
};

TEST_F(EventPicture, EachFileGivesThePicturesThatLieWhollyInsideIt) {
    // Maps each file name to a list of pairs, the offset and the length of a picture the file
    // should give.
    Json::Value manifest;
    std::ifstream in(Fixture("manifest.json"));
    ASSERT_TRUE(Json::Reader().parse(in, manifest));
    // Keeps an empty or cut manifest from passing with hardly a file tried.
    ASSERT_GT(manifest.size(), 10u);
    for (const std::string &name : manifest.getMemberNames()) {
        SCOPED_TRACE(name);
        // Gives every file a fresh double with the centre's slots put back. The request of the
        // previous round is already destroyed by then, as it lives inside the loop.
        SetUp();
        const std::string bytes = ReadAll(Fixture(name));
        std::vector<std::string> expected;
        for (const Json::Value &picture : manifest[name]) {
            // The expected pictures are cut from the file's own bytes, so the check does not
            // depend on the splitter under test.
            expected.push_back(bytes.substr(picture[0].asUInt(), picture[1].asUInt()));
        }
        RecordingPictures request;
        request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
        const uint32_t id = static_cast<uint32_t>(orvtest::LastId());
        const std::string path = Fixture(name);
        nqd::downloads::fireFile(id, path.c_str(), 0, "cloud");
        // Compares the whole list of events, so a second notification or a failure beside the
        // right one is caught as well.
        ASSERT_EQ(request.events.events(), std::vector<std::string>{"finished f1 " + std::to_string(expected.size())});
        EXPECT_EQ(request.pictures, expected);
        EXPECT_FALSE(request.isDowning());
    }
    // A file that is not there still finishes the request, with no pictures.
    RecordingPictures request;
    request.downAlarmPicture("D1", "f2", "2024-05-01 10:00:00", false);
    const std::string missing = Fixture("missing.bin");
    nqd::downloads::fireFile(static_cast<uint32_t>(orvtest::LastId()), missing.c_str(), 0, "cloud");
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"finished f2 0"});
}

TEST(PictureFile, RandomMutationsOfAGroupNeverLeaveTheFile) {
    // This suite has no setup of its own: face.bin must already be in the picture directory, and
    // the size check stops the test if it is not. The size also keeps the positions 0 to 11 used
    // below inside the text.
    const std::string group = ReadAll(std::string(ORV_PICTURE_DIR) + "/face.bin");
    ASSERT_GT(group.size(), 100u);
    // The fixed seed makes every run try the same mutations, so a failure can be repeated.
    std::mt19937 random(20240501);
    for (int round = 0; round < 100000; ++round) {
        std::string mutated = group;
        // One to four bytes are changed; the same position may be drawn more than once.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const size_t at = random() % 12;  // the header and the first record's length
            mutated[at] = static_cast<char>(random());
        }
        // About one round in eight also cuts the file, to any length from nothing to its full
        // size.
        if (random() % 8 == 0) {
            mutated.resize(random() % (mutated.size() + 1));
        }
        // An exact heap copy, so a read past the end is ASan's.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[mutated.size() + 1]);
        std::copy(mutated.begin(), mutated.end(), bytes.get());
        // An empty file is passed as a null pointer with length 0, so the splitter must accept
        // that pair.
        const auto pictures = orvel::splitPictureFile(mutated.empty() ? nullptr : bytes.get(), mutated.size());
        size_t total = 0;
        for (const auto &picture : pictures) {
            ASSERT_GT(picture.second, 0u);
            // A picture is an offset and a length: offset 90 with length 20 would fail in a file
            // of 100 bytes.
            ASSERT_LE(picture.first + picture.second, mutated.size());
            total += picture.second;
        }
        // Bounds the sum as well: two pictures of 60 bytes each could both lie inside 100 bytes,
        // but only by sharing some of them.
        ASSERT_LE(total, mutated.size());
    }
}

TEST_F(EventPicture, EachKindAsksTheSdkForItsPicture) {
    RecordingPictures request;
    // The last argument chooses the kind: true asks for the face file, false for the alarm
    // picture.
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", true);
    const std::string face = std::to_string(orvtest::LastId());
    EXPECT_TRUE(request.isDowning());
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
    const std::string alarm = std::to_string(orvtest::LastId());
    request.downPtzPicture("D1", "preset-3.jpg");
    const std::string ptz = std::to_string(orvtest::LastId());
    // A PTZ request is not counted as downloading, even though its answer is still awaited.
    EXPECT_FALSE(request.isDowning());
    // The file id reaches the SDK only with the face request; the alarm request sends an empty
    // text in its place.
    EXPECT_EQ(CallsOf({"NQ_DownOneCloudFaceFile", "NQ_DownOneCloudJpgFile", "NQ_DownOneCloudPtzJpgFile"}),
              (std::vector<std::string>{"NQ_DownOneCloudFaceFile(" + face + ",\"D1\",\"f1\",\"2024-05-01 10:00:00\")",
                                        "NQ_DownOneCloudJpgFile(" + alarm + ",\"D1\",\"\",\"2024-05-01 10:00:00\")",
                                        "NQ_DownOneCloudPtzJpgFile(" + ptz + ",\"D1\",\"preset-3.jpg\")"}));
    // The PTZ picture's answer carries its name.
    const std::string path = Fixture("one.jpg");
    nqd::downloads::fireFile(static_cast<uint32_t>(std::stoi(ptz)), path.c_str(), 0, "cloud");
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"finished preset-3.jpg 1"});
}

TEST_F(EventPicture, ARefusalFailsInsideTheCallWithNothingRegistered) {
    // A scripted -1 is the SDK's refusal. The failure is then notified before downAlarmPicture
    // returns, on the caller's own thread.
    nqd::scriptResult("NQ_DownOneCloudJpgFile", -1);
    RecordingPictures request;
    request.downAlarmPicture("D1", "", "", false);
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"failed"});
    EXPECT_EQ(request.events.threads(), std::vector<std::string>{orvtest::ThreadName()});
    EXPECT_FALSE(request.isDowning());
    EXPECT_FALSE(orvtest::Registered(orvtest::LastId()));
}

TEST_F(EventPicture, ACachedPictureAnsweredInsideTheCallIsDeliveredOnce) {
    const std::string path = Fixture("one.jpg");
    // Answers from within the SDK call, before downAlarmPicture has returned. The request must
    // therefore be registered under its id before it calls the SDK.
    nqd::setCallHook("NQ_DownOneCloudJpgFile", [&] {
        nqd::downloads::fireFile(static_cast<uint32_t>(orvtest::LastId()), path.c_str(), 0, "cloud");
    });
    RecordingPictures request;
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
    // The hook refers to the local path, and the fixture's teardown does not clear this hook, so
    // it is removed here. The answer fired next repeats the same id and must not be heard.
    nqd::setCallHook("NQ_DownOneCloudJpgFile", nullptr);
    nqd::downloads::fireFile(static_cast<uint32_t>(orvtest::LastId()), path.c_str(), 0, "cloud");
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"finished f1 1"});
    EXPECT_EQ(request.pictures, std::vector<std::string>{ReadAll(path)});
}

TEST_F(EventPicture, AFailedDownloadFailsOnceOnTheSdkThread) {
    RecordingPictures request;
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", true);
    const uint32_t id = static_cast<uint32_t>(orvtest::LastId());
    nqd::downloads::fireFile(id, nullptr, 1155, "media");
    // The first report ended the request, so the repeated one finds nobody to notify.
    nqd::downloads::fireFile(id, nullptr, 1155, "media");
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"failed"});
    EXPECT_EQ(request.events.threads(), std::vector<std::string>{"media"});
    EXPECT_FALSE(request.isDowning());
}

TEST_F(EventPicture, CancellingEndsTheRequestWithoutANotification) {
    const std::string path = Fixture("one.jpg");
    RecordingPictures request;
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
    const int alarm = orvtest::LastId();
    EXPECT_TRUE(request.cancelDown());
    EXPECT_EQ(CallsOf({"NQ_CancleDownCloudJpgFile"}),
              std::vector<std::string>{"NQ_CancleDownCloudJpgFile(" + std::to_string(alarm) + ")"});
    EXPECT_FALSE(request.isDowning());
    // An answer that arrives after the cancel; the empty event list below covers this one and the
    // PTZ one together.
    nqd::downloads::fireFile(static_cast<uint32_t>(alarm), path.c_str(), 0, "cloud");

    request.downPtzPicture("D1", "preset-1.jpg");
    const int ptz = orvtest::LastId();
    EXPECT_TRUE(request.cancelDown());
    // The count is still the 1 from the alarm picture; the PTZ cancel only drops the registration.
    EXPECT_EQ(nqd::calls("NQ_CancleDownCloudJpgFile").size(), 1u) << "a PTZ picture is not cancelled in the SDK";
    nqd::downloads::fireFile(static_cast<uint32_t>(ptz), path.c_str(), 0, "cloud");
    EXPECT_TRUE(request.events.events().empty());
    EXPECT_FALSE(orvtest::Registered(alarm));
    EXPECT_FALSE(orvtest::Registered(ptz));
}

TEST_F(EventPicture, ASecondRequestReplacesThePendingOne) {
    const std::string path = Fixture("one.jpg");
    RecordingPictures request;
    request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
    const int first = orvtest::LastId();
    request.downAlarmPicture("D1", "f2", "2024-05-01 11:00:00", true);
    const int second = orvtest::LastId();
    // Starting the second request cancels the first in the SDK, under the first one's id.
    EXPECT_EQ(CallsOf({"NQ_CancleDownCloudJpgFile"}),
              std::vector<std::string>{"NQ_CancleDownCloudJpgFile(" + std::to_string(first) + ")"});
    // Both answers arrive, the replaced one first; only "finished f2 1" may come out.
    nqd::downloads::fireFile(static_cast<uint32_t>(first), path.c_str(), 0, "cloud");
    nqd::downloads::fireFile(static_cast<uint32_t>(second), path.c_str(), 0, "cloud");
    EXPECT_EQ(request.events.events(), std::vector<std::string>{"finished f2 1"});
}

TEST_F(EventPicture, NothingIsDeliveredAfterTheObjectWent) {
    const std::string path = Fixture("one.jpg");
    // Declared outside the block because the id is still needed once the request is gone.
    int id;
    {
        RecordingPictures request;
        request.downAlarmPicture("D1", "f1", "2024-05-01 10:00:00", false);
        id = orvtest::LastId();
    }
    EXPECT_EQ(nqd::calls("NQ_CancleDownCloudJpgFile").size(), 1u);
    EXPECT_FALSE(orvtest::Registered(id));
    // There is no object left to ask, so the test passes if this late answer touches nothing of
    // the destroyed request.
    nqd::downloads::fireFile(static_cast<uint32_t>(id), path.c_str(), 0, "cloud");
}

}  // namespace
