/*
 * Tests the bridge between the desktop's media controls and the main window. Requests handed to
 * the shell's media handler become "desktop-media-command" events for the main window, and the
 * desktop_media_update command carries the main window's playback state back to the controls.
 * start_media_controls runs before the handler is used in every test that depends on it.
 * now_playing_from turns the JSON state into the now-playing value and leaves out unusable times,
 * volumes and rates. collapse_media_requests reduces a burst of requests to its net effect before
 * any event is emitted.
 */
#include "commands/playback/desktop_media.hpp"

#include <gtest/gtest.h>

#include "command_call.hpp"

namespace ulvo {
namespace {

using platform::MediaRequestKind;
using platform::PlaybackStatus;

// One parameterised case: the request, and the exact JSON the main window should get. name also
// becomes the test's suffix through the generator at the end of the instantiation.
struct RequestCase {
    const char* name;
    platform::MediaRequest request;
    const char* payload;  // nullptr: nothing is emitted
};

// An empty fixture; TestWithParam only makes each RequestCase available through GetParam.
class MediaRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(MediaRequests, ReachTheMainWindowAsItsActions) {
    testing::CommandHarness harness;
    start_media_controls(harness.host);
    // The handler takes a list of requests; a burst of one must still reach the window as its own
    // event.
    harness.shell.media_handler({GetParam().request});
    if (!GetParam().payload) {
        EXPECT_TRUE(harness.shell.emitted_to.empty());
        return;
    }
    // Exactly one event: a single request is neither split up nor repeated.
    ASSERT_EQ(harness.shell.emitted_to.size(), 1u);
    EXPECT_EQ(harness.shell.emitted_to[0].label, "main");
    EXPECT_EQ(harness.shell.emitted_to[0].event, "desktop-media-command");
    EXPECT_EQ(harness.shell.emitted_to[0].payload, Json::parse(GetParam().payload));
}

// MediaRequest is built as {kind, position, value}, so the 0 in the volume and rate cases fills
// the position slot. Stop is sent as a pause. A seek carries its position, and volume and rate add
// a "value" field. Other emits nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaRequests,
    ::testing::Values(
        RequestCase{"play", {MediaRequestKind::Play}, R"({"action":"play","position":null})"},
        RequestCase{"pause", {MediaRequestKind::Pause}, R"({"action":"pause","position":null})"},
        RequestCase{"stop_pauses", {MediaRequestKind::Stop}, R"({"action":"pause","position":null})"},
        RequestCase{"toggle", {MediaRequestKind::Toggle}, R"({"action":"toggle","position":null})"},
        RequestCase{"next", {MediaRequestKind::Next}, R"({"action":"next","position":null})"},
        RequestCase{"previous", {MediaRequestKind::Previous}, R"({"action":"previous","position":null})"},
        RequestCase{"seek", {MediaRequestKind::SetPosition, 61.5}, R"({"action":"seek","position":61.5})"},
        RequestCase{
            "volume", {MediaRequestKind::SetVolume, 0, 0.3}, R"({"action":"volume","position":null,"value":0.3})"},
        RequestCase{"rate", {MediaRequestKind::SetRate, 0, 1.5}, R"({"action":"rate","position":null,"value":1.5})"},
        RequestCase{"other", {MediaRequestKind::Other}, nullptr}),
    [](const auto& info) { return info.param.name; });

// The state is wrapped in a "state" argument. Fields the JSON omits, such as album, arrive as
// nullopt, and times pass through unchanged.
TEST(DesktopMediaUpdate, MainWindowStateReachesTheControls) {
    testing::CommandHarness harness;
    start_media_controls(harness.host);
    auto reply =
        harness.call("desktop_media_update", Json::parse(R"({"state":{"title":"T","artist":"A","duration":180.5,
                                              "status":"playing","position":12.25}})"));
    ASSERT_TRUE(reply.ok) << reply.error;
    // The command replies with JSON null, not an object.
    EXPECT_EQ(reply.value, nullptr);
    ASSERT_EQ(harness.shell.media_updates.size(), 1u);
    const auto& now = harness.shell.media_updates[0];
    EXPECT_EQ(now.title, "T");
    EXPECT_EQ(now.artist, "A");
    EXPECT_EQ(now.album, std::nullopt);
    EXPECT_EQ(now.duration, 180.5);
    EXPECT_EQ(now.status, PlaybackStatus::Playing);
    EXPECT_EQ(now.position, 12.25);
}

// The call above gives no caller and is accepted, while an explicit "lyric" or "minimode" caller
// is refused with the same message.
TEST(DesktopMediaUpdate, OtherWindowsAreRefusedAndChangeNothing) {
    testing::CommandHarness harness;
    start_media_controls(harness.host);
    for (const char* caller : {"lyric", "minimode"}) {
        auto reply = harness.call("desktop_media_update", Json::parse(R"({"state":{"status":"playing"}})"), caller);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error, "仅主窗口可以更新系统播放状态");
    }
    // A refused caller's state never reaches the shell.
    EXPECT_TRUE(harness.shell.media_updates.empty());
}

// Decoding runs even without start_media_controls. status is the one field required here, and a
// field of the wrong type is named in the message together with the type it received.
TEST(DesktopMediaUpdate, BadStateFailsDecoding) {
    testing::CommandHarness harness;
    auto missing = harness.call("desktop_media_update", Json::parse(R"({"state":{"title":"T"}})"));
    EXPECT_EQ(missing.error, "invalid args `state` for command `desktop_media_update`: missing field `status`");
    auto wrong = harness.call("desktop_media_update", Json::parse(R"({"state":{"status":"paused","title":3}})"));
    EXPECT_EQ(wrong.error,
              "invalid args `state` for command `desktop_media_update`: title: invalid type: integer `3`, expected a "
              "string");
}

// With no controls started, an update is accepted and simply has nowhere to go.
TEST(DesktopMediaUpdate, BeforeTheControlsExistAnUpdateDoesNothing) {
    testing::CommandHarness harness;
    EXPECT_TRUE(harness.call("desktop_media_update", Json::parse(R"({"state":{"status":"paused"}})")).ok);
}

// The JSON state and the status, duration and position now_playing_from should produce from it.
struct StateCase {
    const char* name;
    const char* state;
    PlaybackStatus status;
    std::optional<double> duration, position;
};

class NowPlayingFrom : public ::testing::TestWithParam<StateCase> {};

TEST_P(NowPlayingFrom, UnusableTimesAreLeftOut) {
    auto now = now_playing_from(Json::parse(GetParam().state));
    EXPECT_EQ(now.status, GetParam().status);
    EXPECT_EQ(now.duration, GetParam().duration);
    EXPECT_EQ(now.position, GetParam().position);
}

// Negative times are dropped, and a null duration goes while its position of 1 stays. 1e300 is too
// large to keep. An unknown status such as "buffering" maps to Stopped, which keeps the duration
// of 5 but drops the position.
INSTANTIATE_TEST_SUITE_P(
    Cases, NowPlayingFrom,
    ::testing::Values(StateCase{"paused", R"({"status":"paused","duration":10,"position":4})", PlaybackStatus::Paused,
                                10.0, 4.0},
                      StateCase{"negative", R"({"status":"playing","duration":-1,"position":-2})",
                                PlaybackStatus::Playing, std::nullopt, std::nullopt},
                      StateCase{"null_duration", R"({"status":"playing","duration":null,"position":1})",
                                PlaybackStatus::Playing, std::nullopt, 1.0},
                      StateCase{"too_large", R"({"status":"paused","duration":1e300})", PlaybackStatus::Paused,
                                std::nullopt, std::nullopt},
                      StateCase{"other_status_stops", R"({"status":"buffering","duration":5,"position":2})",
                                PlaybackStatus::Stopped, 5.0, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ulvo

namespace ulvo {
namespace {

using platform::MediaRequest;
using platform::MediaRequestKind;

// Renders a collapsed list as space-separated words so a case's whole expected output fits in one
// string.
std::string kinds(const std::vector<MediaRequest>& requests) {
    std::string text;
    for (const auto& request : requests) {
        if (!text.empty()) text += ' ';
        switch (request.kind) {
            case MediaRequestKind::Play:
                text += "play";
                break;
            case MediaRequestKind::Pause:
                text += "pause";
                break;
            case MediaRequestKind::Stop:
                text += "stop";
                break;
            case MediaRequestKind::Toggle:
                text += "toggle";
                break;
            case MediaRequestKind::Next:
                text += "next";
                break;
            case MediaRequestKind::Previous:
                text += "previous";
                break;
            case MediaRequestKind::SetPosition:
                // Seek positions are cut to whole seconds, so 12 prints as seek=12.
                text += "seek=" + std::to_string(int(request.position));
                break;
            case MediaRequestKind::SetVolume:
                // Volume and rate are scaled by ten and truncated: 0.8 prints 8 and a rate of 2
                // prints 20.
                text += "volume=" + std::to_string(int(request.value * 10));
                break;
            case MediaRequestKind::SetRate:
                text += "rate=" + std::to_string(int(request.value * 10));
                break;
            case MediaRequestKind::Other:
                text += "other";
                break;
        }
    }
    return text;
}

// The expected strings fit a player that is left playing after any skip. {next, toggle} becomes
// "next pause", {pause, next} loses the pause, and {next, pause, play} keeps only the skip. Skips
// keep their count and order and come first, followed by the play state, then the last seek made
// after the last skip, volume and rate.
TEST(CollapseMediaRequests, ABurstBecomesItsNetEffectAndEverySkip) {
    const MediaRequest play{MediaRequestKind::Play}, pause{MediaRequestKind::Pause}, stop{MediaRequestKind::Stop},
        toggle{MediaRequestKind::Toggle}, next{MediaRequestKind::Next}, previous{MediaRequestKind::Previous},
        other{MediaRequestKind::Other};
    auto seek = [](double at) { return MediaRequest{MediaRequestKind::SetPosition, at}; };
    auto volume = [](double v) { return MediaRequest{MediaRequestKind::SetVolume, 0, v}; };
    auto rate = [](double v) { return MediaRequest{MediaRequestKind::SetRate, 0, v}; };
    // 600 toggles cancel out with no known starting state, while 601 leave one toggle. Only the
    // last seek, volume and rate survive, and a seek before a skip is dropped.
    const std::pair<std::vector<MediaRequest>, std::string> cases[] = {
        {{}, ""},
        {{other}, ""},
        {std::vector<MediaRequest>(600, toggle), ""},
        {std::vector<MediaRequest>(601, toggle), "toggle"},
        {{toggle, toggle, toggle, pause}, "pause"},
        {{play, toggle}, "pause"},
        {{stop, toggle, toggle}, "pause"},
        {{pause, play, play}, "play"},
        {{next, next, next}, "next next next"},
        {{next, previous, previous}, "next previous previous"},
        {{next, previous}, "next previous"},
        {{next, pause}, "next pause"},
        {{next, toggle}, "next pause"},
        {{pause, next}, "next"},
        {{next, pause, play}, "next"},
        {{seek(10), seek(20), seek(30)}, "seek=30"},
        {{seek(10), next}, "next"},
        {{next, seek(5)}, "next seek=5"},
        {{volume(0.3), volume(0.8), rate(1.5), rate(2)}, "volume=8 rate=20"},
        {{volume(0.5), pause, seek(12), previous, toggle}, "previous pause volume=5"},
    };
    // The expected text is streamed so a failing row is recognisable.
    for (const auto& [burst, expected] : cases) EXPECT_EQ(kinds(collapse_media_requests(burst)), expected) << expected;
}

// 300 pauses interleaved with 300 volume changes collapse to one pause event followed by one
// volume event.
TEST(CollapseMediaRequests, OneEventPerKindReachesTheMainWindow) {
    testing::CommandHarness harness;
    start_media_controls(harness.host);
    std::vector<MediaRequest> burst;
    for (int i = 0; i < 300; ++i) {
        burst.push_back({MediaRequestKind::Pause});
        burst.push_back({MediaRequestKind::SetVolume, 0, i / 300.0});
    }
    harness.shell.media_handler(burst);
    ASSERT_EQ(harness.shell.emitted_to.size(), 2u);
    EXPECT_EQ(harness.shell.emitted_to[0].payload, Json::parse(R"({"action":"pause","position":null})"));
    // Only the last volume survives: i = 299 gives 299/300.
    EXPECT_EQ(harness.shell.emitted_to[1].payload["value"], 299 / 300.0);
}

// Volume, rate and the four can-flags pass through as given.
TEST(NowPlayingFrom, CarriesVolumeRateAndWhatThePlayerAllows) {
    auto now = now_playing_from(Json::parse(R"({"status":"playing","volume":0.3,"rate":1.5,"canPlay":true,
                                               "canSeek":false,"canGoNext":true,"canGoPrevious":true})"));
    EXPECT_EQ(now.volume, 0.3);
    EXPECT_EQ(now.rate, 1.5);
    EXPECT_TRUE(now.can_play);
    EXPECT_FALSE(now.can_seek);
    EXPECT_TRUE(now.can_go_next);
    EXPECT_TRUE(now.can_go_previous);
    // A volume of −1 and a rate of 0 are dropped, and absent can-flags read as false.
    auto bare = now_playing_from(Json::parse(R"({"status":"stopped","volume":-1,"rate":0})"));
    EXPECT_EQ(bare.volume, std::nullopt);
    EXPECT_EQ(bare.rate, std::nullopt);
    EXPECT_FALSE(bare.can_play || bare.can_seek || bare.can_go_next || bare.can_go_previous);
}

}  // namespace
}  // namespace ulvo
