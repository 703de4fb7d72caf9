// liborvel's download reports and event picture files, over the SDK test double. Run pinned to one core:
//   taskset -c 0 build/bench/bench_orvel_reports
// Goals: a progress report from the SDK's callback to the download's notification, with 25 downloads registered,
// <= 2 us; reading and splitting a 20 MB group of 200 JPEGs <= 2x one fread of the same file into one buffer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "WCallbackCenter.h"
#include "WPictureFile.h"
#include "WVideoDownload.h"
#include "nimbal_double.h"
#include "nimbal_double_downloads.h"
#include "nimbal_double_media.h"

namespace {

class CountingDownload : public WVideoDownload {
public:
    // The type and device are placeholders for the base class; the benchmark tells downloads apart
    // by the play id scripted before each start.
    CountingDownload() : WVideoDownload("D1", win::PlayStreamRecord) {}
    // Stops the download while the override and the counter still exist; by the time the base
    // destructor runs, virtual calls no longer reach this class.
    ~CountingDownload() { stopDownload(); }
    void onDownloadProgressChange() override { ++reports; }
    long reports = 0;
};

using ProgressSlot = void (*)(uint32_t, uint32_t, uint32_t);

void ProgressTo25Downloads(benchmark::State &state) {
    // The result is dropped: the call makes sure the center exists before the slot is looked up.
    WCallbackCenter::instance();
    nqd::setJournalling(false);
    // The slot comes back untyped, so ProgressSlot has to match the callback's real signature;
    // calling through another type is undefined.
    const auto slot = reinterpret_cast<ProgressSlot>(nqd::slot("NQ_SetDownMediaProgressCallBackFun"));
    if (slot == nullptr) {
        state.SkipWithError("no progress slot installed");
        return;
    }
    std::vector<std::unique_ptr<CountingDownload>> downloads;
    const uint32_t first = 70000;
    for (uint32_t i = 0; i < 25; ++i) {
        // The id has to be scripted before the start that takes it. Download i gets 70000 + i, so
        // the report for 70012 below belongs to downloads[12].
        nqd::media::scriptPlayId("NQ_DownRecordStreamByTime", first + i);
        downloads.push_back(std::make_unique<CountingDownload>());
        if (!downloads.back()->startDownloadStreamByTime("2024-05-01 10:00:00", "2024-05-01 10:05:00", "/tmp")) {
            state.SkipWithError("a download did not start");
            return;
        }
    }
    uint32_t done = 0;
    for (auto _ : state) {
        // The middle download, never reaching its total.
        slot(first + 12, done++ % 299000, 300000);
    }
    benchmark::DoNotOptimize(downloads[12]->reports);
    // Compare with the iteration count: a lower number means some reports never became a
    // notification. The downloads are new in each run, so it starts from 0.
    state.counters["reports"] = static_cast<double>(downloads[12]->reports);
    state.SetItemsProcessed(state.iterations());
    // Destroying the downloads calls stopDownload, so this comes before journalling is switched on
    // again.
    downloads.clear();
    nqd::setJournalling(true);
}
BENCHMARK(ProgressTo25Downloads);

// A group of 200 pictures of about 100 kB (JPEG markers at both ends), 20 MB in all, in a file of its own.
const std::string &GroupFile() {
    // A static initialiser runs once, so both file benchmarks read the same file and its writing
    // stays outside their timed loops.
    static const std::string path = [] {
        std::string p = "/tmp/bench_orvel_reports_" + std::to_string(getpid()) + ".bin";
        std::vector<unsigned char> bytes = {0, 2, 0, 200};
        // Each picture takes 100000 bytes with the 8 bytes put before it, leaving 99992. With the
        // 4 leading bytes the file is 4 + 200 * 100000 = 20000004 bytes.
        const size_t each = 20u * 1000 * 1000 / 200 - 8;
        for (int i = 0; i < 200; ++i) {
            // The length goes in high byte first: 99992 becomes 00 01 86 98.
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<unsigned char>(each >> shift));
            }
            bytes.insert(bytes.end(), {0x11, 0x22, 0x33, 0x44});
            const size_t at = bytes.size();
            // The filler is 0 to 199, never 0xFF, so the markers occur only at the two ends of a
            // picture.
            bytes.resize(at + each, static_cast<unsigned char>(i));
            bytes[at] = 0xFF;
            bytes[at + 1] = 0xD8;
            bytes[at + each - 2] = 0xFF;
            bytes[at + each - 1] = 0xD9;
        }
        FILE *out = std::fopen(p.c_str(), "wb");
        // fclose is checked too, since buffered bytes may fail to reach the disk only then.
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
            std::exit(1);
        }
        std::atexit([] { std::remove(GroupFile().c_str()); });
        return p;
    }();
    return path;
}

void FreadWholeFile(benchmark::State &state) {
    const std::string &path = GroupFile();
    for (auto _ : state) {
        FILE *in = std::fopen(path.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        // Plain new[] leaves the bytes unset, so the baseline pays for no zeroing.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<size_t>(size)]);
        benchmark::DoNotOptimize(std::fread(buffer.get(), 1, static_cast<size_t>(size), in));
        std::fclose(in);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 20000004LL);
}
BENCHMARK(FreadWholeFile)->Unit(benchmark::kMillisecond);

void ReadAndSplitGroup(benchmark::State &state) {
    const std::string &path = GroupFile();
    size_t pictures = 0;
    for (auto _ : state) {
        // A new object per iteration, so no buffer carries over, just as the fread loop allocates
        // each time.
        orvel::PictureFile file;
        if (!orvel::readPictureFile(path, file)) {
            state.SkipWithError("unreadable");
            return;
        }
        pictures = file.pictures.size();
        benchmark::DoNotOptimize(file.bytes.get());
    }
    // Should read 200; any other count means the split did different work from what the goal
    // assumes.
    state.counters["pictures"] = static_cast<double>(pictures);
    state.SetBytesProcessed(state.iterations() * 20000004LL);
}
BENCHMARK(ReadAndSplitGroup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
