#include "tests/halvix/ScriptedDownloader.h"
#include "tests/support/TemporaryDirectory.h"

#include "halvix/ContentType.h"
#include "halvix/DownloadProgress.h"
#include "halvix/ErrorDescription.h"
#include "halvix/Tracks.h"
#include "halvix/Utils.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace halvix;
using platform::ErrorRef, platform::makeError;

const platform::ErrorDomain httpDomain("QVDownloadHTTPErrorDomain");
const platform::ErrorDomain downloadDomain("QVDownloadErrorDomain");

ErrorRef notFound() {
  return makeError(httpDomain, 404, platform::UserInfo{{"QVStatusMessage", std::string("not found")}});
}

QVErrorRef failedWith(const ErrorRef& cause) {
  return QVErrorBuilder(ErrorType::download_failed).message("the download failed").parent(cause).build();
}

TEST(ErrorChain, NamesWhatAndWhyInOneLine) {
  EXPECT_EQ(describeError(failedWith(notFound())), "the download failed: HTTP status 404 \"not found\"");

  const auto lookup = makeError(platform::NSURLErrorDomain, platform::NSURLErrorCannotFindHost,
                                platform::UserInfo{{platform::NSURLErrorFailingURLStringErrorKey,
                                                    std::string("http://me:secret@no.test/a?token=1")}});
  const auto inner = QVErrorBuilder(ErrorType::downloader_request_creation_failed).parent(lookup).build();
  const auto outer =
      QVErrorBuilder(ErrorType::download_failed).message("cannot\nstart\tit.").parent(inner).build();
  EXPECT_EQ(outer->description(),
            "cannot start it: the download cannot be prepared: host not found (http://no.test/a)");

  // Texts come from servers and files: they neither break the line nor fill the screen, and a cause that says
  // the same again is left out.
  const auto repeated = makeError(platform::NSCocoaErrorDomain, 1, "disk full",
                                  makeError(platform::NSPOSIXErrorDomain, 28, "disk full"));
  EXPECT_EQ(describeError(repeated), "disk full");
  const auto longError = makeError(platform::NSCocoaErrorDomain, 1, std::string(3000, 'x') + "\nsecond line");
  const std::string line = describeError(longError);
  EXPECT_LT(line.size(), 500u);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(describeError(ErrorRef()), "");
}

TEST(ErrorChain, AggregatesNameTheFirstCauseAndCountTheOthers) {
  using platform::UserInfo;
  const std::map<std::size_t, ErrorRef> resources{{7, notFound()}, {8, notFound()}, {12, notFound()}};
  const std::map<std::string, ErrorRef> qualities{
      {"v1", makeError(downloadDomain, -1001, UserInfo{{"QVResourceErrors", resources}})},
      {"v2", notFound()}};
  const auto set = makeError(downloadDomain, -1002, UserInfo{{"QVQualityErrors", qualities}});
  EXPECT_EQ(describeError(failedWith(set)),
            "the download failed: quality \"v1\": resource 7: HTTP status 404 \"not found\" (and 2 more "
            "resources) (and 1 more quality)");
  EXPECT_NE(describeError(makeError(downloadDomain, -1002, platform::UserInfo{})), "");
}

TEST(ContentTypes, AreToldByURLAndByServer) {
  const std::map<std::string, std::optional<ContentType>> urls{
      {"http://h/a/movie.MPD?x=.mp4#f", ContentType::dash},
      {"http://h/a.ism/manifest", ContentType::dash},
      {"http://h/a.ism/Manifest/", ContentType::dash},
      {"http://h/a.ismc", ContentType::dash},
      {"http://h/master.m3u8", ContentType::hls},
      {"http://h/film.mp4", ContentType::mp4},
      {"http://h/song.mp3", ContentType::mp3},
      {"http://h.mp4", std::nullopt},
      {"http://h/watch?file=film.mp4", std::nullopt},
      {"http://h/mp4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, type] : urls)
    EXPECT_EQ(contentTypeFromURL(url), type) << url;
  EXPECT_EQ(contentTypeFromMIMEType("Application/DASH+XML; charset=utf-8"), ContentType::dash);
  EXPECT_EQ(contentTypeFromMIMEType(" audio/mpegurl "), ContentType::hls);
  EXPECT_EQ(contentTypeFromMIMEType("text/html"), std::nullopt);
  EXPECT_EQ(contentTypeFromMIMEType("application/octet-stream"), std::nullopt);
}

TEST(Selections, SurviveStoringAndAreFoundAgainInChangedTracks) {
  Tracks tracks = tests::someTracks();
  Selection chosen = tests::pictureOnly(1);
  chosen.audio = tracks.audio[0].renditions;
  chosen.text = tracks.text;
  const auto restored = Selection::deserialized(chosen.serialized());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->serialized(), chosen.serialized());

  // Ids that are positions move when a rendition comes in before; content decides. What is offered no more is
  // left out.
  tracks.video[0].renditions[1].id = "v3";
  tracks.video[0].renditions[0].id = "v2";
  tracks.video[0].renditions[1].downloaded = true;
  tracks.text.clear();
  const Selection matched = restored->matchedAgainst(tracks);
  ASSERT_EQ(matched.video.size(), 1u);
  EXPECT_EQ(matched.video[0].id, "v3");
  EXPECT_TRUE(matched.video[0].downloaded);
  EXPECT_EQ(matched.audio.size(), 1u);
  EXPECT_TRUE(matched.text.empty());

  Selection more = chosen;
  EXPECT_FALSE(more.merge(*restored));
  EXPECT_TRUE(more.merge(tests::pictureOnly(0)));
  EXPECT_EQ(more.size(), 4u);

  EXPECT_EQ(Selection::deserialized("[1]"), std::nullopt);
  EXPECT_TRUE(Selection::deserialized(R"({"video":[3,{"id":7}],"audio":"x"})")->audio.empty());
}

TEST(Progress, PrefersTheStatedFraction) {
  DownloadProgress progress;
  EXPECT_EQ(progress.fraction(), -1);
  progress = progress.copyWithExpectedContentDuration(8).copyWithDownloadedContentDuration(2);
  EXPECT_DOUBLE_EQ(progress.fraction(), 0.25);
  progress = progress.copyWithExpectedContentSize(100).copyWithDownloadedContentSize(150);
  EXPECT_DOUBLE_EQ(progress.fraction(), 1);
  EXPECT_DOUBLE_EQ(progress.copyWithProgress(0.5).fraction(), 0.5);
}

TEST(HostUtils, RemoveOnlyWhatTheyAreFor) {
  support::TemporaryDirectory directory;
  const std::string file = directory.write("a/b.txt", "x");
  EXPECT_TRUE(Utils::removeFile(directory / "a"));
  EXPECT_TRUE(Utils::removeFolder(file));
  EXPECT_TRUE(Utils::removeFolder("/"));
  EXPECT_TRUE(Utils::removeFolder("a"));
  EXPECT_TRUE(Utils::removeFolder(directory / "a/../a"));
  EXPECT_FALSE(Utils::removeFile("file://" + file));
  EXPECT_TRUE(Utils::removeFile(file));
  EXPECT_FALSE(Utils::removeFolder(directory / "a"));

  EXPECT_EQ(Utils::relativePath("file:///l/dash/x/y", "/l//dash/"), "x/y");
  EXPECT_EQ(Utils::relativePath("/l/dashes/x", "/l/dash"), std::nullopt);
  EXPECT_EQ(Utils::relativePath("/l/dash/../x", "/l/dash"), std::nullopt);
  EXPECT_EQ(Utils::relativePath("/l/dash", "/l/dash"), std::nullopt);
  for (const char* inside : {"a", "a/..b/c..", "...", "a..", "./a"})
    EXPECT_TRUE(Utils::staysBelow(inside)) << inside;
  for (const char* outside : {"", "/a", "..", "../a", "a/..", "a/../b"})
    EXPECT_FALSE(Utils::staysBelow(outside)) << outside;
}

} // namespace
