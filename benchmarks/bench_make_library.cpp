// Makes a library with many downloads, as a year of use leaves it: bench_make_library DIRECTORY COUNT
#include "halvix/DownloadRecord.h"
#include "halvix/DownloadStore.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3)
    return std::fputs("usage: bench_make_library DIRECTORY COUNT\n", stderr), 2;
  halvix::QVErrorRef error;
  const auto store = halvix::DownloadStore::open(argv[1], &error);
  if (!store)
    return std::fputs("the library cannot be opened\n", stderr), 1;
  std::vector<halvix::DownloadRecord> records(std::strtoul(argv[2], nullptr, 10));
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& record = records[i];
    const std::string number = std::to_string(i);
    record.uuid = "b" + number + "-7f3a-4c1d-9e20-5a6b7c8d9e0f";
    record.downloader = "DashDownloader";
    record.contentUrl =
        "https://media.example/catalogue/" + number + "/manifest.mpd?session=0123456789abcdef";
    record.title = "Episode " + number + " of a long series";
    record.contentType = halvix::ContentType::dash;
    record.state = i % 10 ? halvix::DownloadState::success : halvix::DownloadState::paused;
    record.localRelativePath = "0123456789abcdef-" + number + "/manifest.mpd";
    record.expectedContentSize = 1'500'000'000;
    record.downloadedContentSize = i % 10 ? record.expectedContentSize : 400'000'000;
    record.progress = i % 10 ? 1 : 0.27;
    record.createdMs = record.updatedMs = 1'900'000'000'000 + static_cast<std::int64_t>(i);
    record.hasSelection = true;
    record.selection =
        R"({"video":[{"track":"1","bitrate":3000000,"codec":"avc1.640028"}],"audio":[],"text":[]})";
    record.headers = R"({"Authorization":"Bearer 0123456789abcdef0123456789abcdef"})";
  }
  if (store->write(records))
    return std::fputs("the library cannot be written\n", stderr), 1;
  return 0;
}
