/*
 * Publishes the player on the session D-Bus as an MPRIS media player, so desktop media controls
 * can read its state and send it commands. Method calls and property writes become MediaRequest
 * values, filtered by what the current NowPlaying state allows, and are queued; a 40 ms timer then
 * hands each burst to the request handler at once. The player's reports arrive through update(),
 * which keeps a running track number for the MPRIS track id, extrapolates position between
 * reports, and announces differences with PropertiesChanged and Seeked. Skips and seeks sent from
 * the desktop are applied locally until the player confirms them.
 */
#include "platform/linux/mpris.hpp"

#include <algorithm>
#include <cmath>

namespace ulvo::platform::linux_gtk {

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.UlvoPlayer";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* kTrackPathPrefix = "/com/ulvo/player/track/";
// The UI reports about once a second; a jump further than this from where playback should be is
// a seek the desktop hears about.
constexpr double kSeekToleranceSeconds = 1.0;
// Requests that arrive within this time reach the player together, collapsed: a burst from many
// clients becomes a few commands instead of hundreds of page events.
constexpr guint kBurstWindowMs = 40;
// Until the player reports a seek back, relative seeks build on the last target.
constexpr int64_t kSeekTargetLifeUs = 2'000'000;
// The player names the track it skipped to within about a second; a track it names later than
// this is a change of its own.
constexpr int64_t kSkipLifeUs = 5'000'000;
// The player's own speed range.
constexpr double kMinimumRate = 0.25;
constexpr double kMaximumRate = 3.0;

constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// Rounds to the nearest microsecond, the unit MPRIS uses for positions and lengths; 2.5 s gives
// 2500000.
int64_t microseconds(double seconds) { return int64_t(std::llround(seconds * 1e6)); }

// Tracks are told apart only by their texts, so equal title, artist and album mean the same track
// even when the duration differs.
bool same_track(const NowPlaying& a, const NowPlaying& b) {
    return a.title == b.title && a.artist == b.artist && a.album == b.album;
}

// Each track number gets its own object path, so a SetPosition naming an earlier number can be
// recognised as stale.
std::string track_path(uint64_t number) { return kTrackPathPrefix + std::to_string(number); }

// The GDBus vtable trampolines: the user data is the MprisControls registered in on_bus_acquired,
// so each one forwards to its members.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<MprisControls*>(self)->on_method(interface, method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GError**, gpointer self) {
    return static_cast<MprisControls*>(self)->property(interface, name);
}

// Writes to the root interface are dropped; every write is reported as done, and set_property
// alone decides whether anything is queued.
gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                         GVariant* value, GError**, gpointer self) {
    if (std::string(interface) == kPlayerInterface) static_cast<MprisControls*>(self)->set_property(name, value);
    return TRUE;
}

// Returning G_SOURCE_REMOVE ends the timeout after one run; flush clears flush_source_ so the next
// queued request starts a new timer.
gboolean on_flush(gpointer self) {
    static_cast<MprisControls*>(self)->flush();
    return G_SOURCE_REMOVE;
}

const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, on_set_property, {}};

GVariant* empty_text_list() { return g_variant_new_strv(nullptr, 0); }

}  // namespace

// The name is requested asynchronously and the objects are registered only once the bus is
// acquired; until then connection_ stays null and announce and seeked do nothing.
MprisControls::MprisControls(MediaRequestHandler on_request) : on_request_(std::move(on_request)) {
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    owner_id_ = g_bus_own_name(
        G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection* connection, const gchar*, gpointer self) {
            static_cast<MprisControls*>(self)->on_bus_acquired(connection);
        },
        nullptr, nullptr, this, nullptr);
}

// The pending flush timer goes first so on_flush cannot run on a destroyed object, then both
// registrations before the connection reference is dropped, then the name and the parsed node.
MprisControls::~MprisControls() {
    if (flush_source_) g_source_remove(flush_source_);
    if (connection_) {
        if (root_registration_) g_dbus_connection_unregister_object(connection_, root_registration_);
        if (player_registration_) g_dbus_connection_unregister_object(connection_, player_registration_);
        g_object_unref(connection_);
    }
    if (owner_id_) g_bus_unown_name(owner_id_);
    if (node_) g_dbus_node_info_unref(node_);
}

void MprisControls::on_bus_acquired(GDBusConnection* connection) {
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    // interfaces[0] and [1] follow the order in kIntrospection, root then player; both share one
    // object path and one vtable, which tells them apart by interface name.
    root_registration_ = g_dbus_connection_register_object(connection, kObjectPath, node_->interfaces[0], &kVTable,
                                                           this, nullptr, nullptr);
    player_registration_ = g_dbus_connection_register_object(connection, kObjectPath, node_->interfaces[1], &kVTable,
                                                             this, nullptr, nullptr);
}

void MprisControls::on_method(const std::string& interface, const std::string& method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    MediaRequest request;
    if (interface == kPlayerInterface) request = player_request(method, parameters);
    // Every call is answered at once with an empty reply, even one filtered out, so clients never
    // wait on the player; only requests of a real kind are queued.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (request.kind != MediaRequestKind::Other) queue(request);
}

// What a method of the player interface asks for, within what the player allows now; the protocol
// says a request the player cannot carry out has no effect.
MediaRequest MprisControls::player_request(const std::string& method, GVariant* parameters) {
    MediaRequest request;
    if (method == "Pause") request.kind = MediaRequestKind::Pause;
    if (method == "Stop") request.kind = MediaRequestKind::Stop;
    // Play and PlayPause depend on can_play, while Pause and Stop are passed on whatever the
    // state.
    if (method == "Play" && state_.can_play) request.kind = MediaRequestKind::Play;
    if (method == "PlayPause" && state_.can_play) request.kind = MediaRequestKind::Toggle;
    if (method == "Next" && state_.can_go_next) request.kind = MediaRequestKind::Next;
    if (method == "Previous" && state_.can_go_previous) request.kind = MediaRequestKind::Previous;
    if (method == "SetPosition" && state_.can_seek) {
        const gchar* track = nullptr;
        gint64 position = 0;
        // The &o format borrows the path from the variant, so track stays valid only while
        // parameters does, which covers this call.
        g_variant_get(parameters, "(&ox)", &track, &position);
        const double seconds = double(position) / 1e6;
        // A request for a track that is no longer current is stale, and one outside the track is
        // ignored.
        const bool current = track_number_ != 0 && track == track_path(track_number_);
        // The position must lie between 0 and the duration inclusive; with no known duration any
        // non-negative position passes.
        if (current && seconds >= 0 && (!state_.duration || seconds <= *state_.duration)) {
            request.kind = MediaRequestKind::SetPosition;
            request.position = seconds;
        }
    }
    if (method == "Seek" && state_.can_seek) {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        // Relative seeks start from seek_base, so Seek calls made before the player reports stack
        // up; a 30 s target set 0.5 s ago while playing at rate 1, plus an offset of 10 s, gives
        // 40.5 s. Negative results become 0.
        const double target = std::max(0.0, seek_base() + double(offset) / 1e6);
        if (state_.duration && target > *state_.duration) {
            // Past the end a relative seek acts as the next track.
            if (state_.can_go_next) request.kind = MediaRequestKind::Next;
        } else {
            request.kind = MediaRequestKind::SetPosition;
            request.position = target;
        }
    }
    // The recorded target and its time let the next relative Seek build on it; Next and Previous
    // instead drop the target and advance the track locally.
    if (request.kind == MediaRequestKind::SetPosition) {
        seek_target_ = request.position;
        seek_target_at_us_ = g_get_monotonic_time();
    } else if (request.kind == MediaRequestKind::Next || request.kind == MediaRequestKind::Previous) {
        move_to_new_track();
    }
    return request;
}

// The player reports about a second later; until then a relative seek or a position for the
// track left would land on the new track at the old track's time. The new track starts at 0 under
// a new id now; its texts stay those shown until the player names it, and its length is unknown.
void MprisControls::move_to_new_track() {
    seek_target_.reset();
    // With no track yet (number 0), only the seek target is cleared and nothing is announced.
    if (track_number_ == 0) return;
    const int64_t now = g_get_monotonic_time();
    skipped_at_us_ = now;
    // Counts skips the player has not named yet, so update can match that many later reports to
    // tracks already moved to instead of minting further ids.
    ++skips_unnamed_;
    ++track_number_;
    state_.duration.reset();
    // Position resets only when one was known, so a state without a position stays without one.
    if (state_.position) state_.position = 0.0;
    updated_at_us_ = now;
    // Metadata is announced as changed so desktops see the new track id and the dropped length at
    // once.
    announce(state_, true);
}

void MprisControls::set_property(const std::string& name, GVariant* value) {
    // Only finite doubles are taken; anything else is dropped without a request.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) return;
    const double number = g_variant_get_double(value);
    if (!std::isfinite(number)) return;
    MediaRequest request;
    if (name == "Volume") {
        request.kind = MediaRequestKind::SetVolume;
        // Volume is clamped into 0..1, so 1.4 becomes 1.0; a nonzero Rate outside 0.25..3 is
        // ignored.
        request.value = std::clamp(number, 0.0, 1.0);
    } else if (name == "Rate" && number == 0) {
        request.kind = MediaRequestKind::Pause;  // the protocol's meaning of a zero rate
    } else if (name == "Rate" && number >= kMinimumRate && number <= kMaximumRate) {
        request.kind = MediaRequestKind::SetRate;
        request.value = number;
    }
    if (request.kind != MediaRequestKind::Other) queue(request);
}

void MprisControls::queue(const MediaRequest& request) {
    pending_.push_back(request);
    // Only the first request of a burst starts the timer; later ones join pending_, so all
    // requests within 40 ms of the first reach the handler as one vector in arrival order.
    if (!flush_source_) flush_source_ = g_timeout_add(kBurstWindowMs, on_flush, this);
}

void MprisControls::flush() {
    // Cleared before the handler runs, and pending_ swapped out, so a request queued from inside
    // the handler starts a fresh burst instead of being lost.
    flush_source_ = 0;
    std::vector<MediaRequest> burst;
    burst.swap(pending_);
    if (on_request_ && !burst.empty()) on_request_(burst);
}

GVariant* MprisControls::property(const std::string& interface, const std::string& name) const {
    if (interface == kRootInterface) {
        if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string("UlvoPlayer");
        if (name == "DesktopEntry") return g_variant_new_string("com.ulvo.player");
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return empty_text_list();
        return nullptr;
    }
    if (name == "PlaybackStatus") return g_variant_new_string(status_text());
    if (name == "Metadata") return metadata();
    // Position is computed on each read, so polling clients see it advance between the player's
    // reports.
    if (name == "Position") return g_variant_new_int64(microseconds(position_now()));
    if (name == "Rate") return g_variant_new_double(state_.rate.value_or(1.0));
    if (name == "Volume") return g_variant_new_double(state_.volume.value_or(1.0));
    if (name == "MinimumRate") return g_variant_new_double(kMinimumRate);
    if (name == "MaximumRate") return g_variant_new_double(kMaximumRate);
    if (name == "CanGoNext") return g_variant_new_boolean(state_.can_go_next);
    if (name == "CanGoPrevious") return g_variant_new_boolean(state_.can_go_previous);
    if (name == "CanPlay" || name == "CanPause") return g_variant_new_boolean(state_.can_play);
    if (name == "CanSeek") return g_variant_new_boolean(state_.can_seek);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

const char* MprisControls::status_text() const {
    switch (state_.status) {
        case PlaybackStatus::Playing:
            return "Playing";
        case PlaybackStatus::Paused:
            return "Paused";
        default:
            return "Stopped";
    }
}

double MprisControls::position_now() const {
    // Extrapolated from the last report: 10 s reported, playing at rate 1.5, read 2 s later gives
    // 13 s. It is capped at a known duration and stays at the report when not playing, or 0 with
    // no report.
    double position = state_.position.value_or(0);
    if (state_.status == PlaybackStatus::Playing && state_.position)
        position += double(g_get_monotonic_time() - updated_at_us_) / 1e6 * state_.rate.value_or(1.0);
    if (state_.duration) position = std::min(position, *state_.duration);
    return position;
}

double MprisControls::seek_base() const {
    const int64_t now = g_get_monotonic_time();
    // A target older than two seconds counts as abandoned and the extrapolated report is used; a
    // live target advances with playback, without the duration cap.
    if (!seek_target_ || now - seek_target_at_us_ > kSeekTargetLifeUs) return position_now();
    double position = *seek_target_;
    if (state_.status == PlaybackStatus::Playing)
        position += double(now - seek_target_at_us_) / 1e6 * state_.rate.value_or(1.0);
    return position;
}

GVariant* MprisControls::metadata() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // A real track id is given only when a track number exists and at least one text is known;
    // otherwise the NoTrack path is used.
    const bool has_track = track_number_ != 0 && (state_.title || state_.artist || state_.album);
    const std::string track = has_track ? track_path(track_number_) : kNoTrack;
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    if (state_.title)
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state_.title->c_str()));
    if (state_.artist) {
        // MPRIS takes artists as a list, so the single artist goes out as a one-element string
        // array.
        const gchar* artists[] = {state_.artist->c_str(), nullptr};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    if (state_.album)
        g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(state_.album->c_str()));
    if (state_.duration)
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(microseconds(*state_.duration)));
    return g_variant_builder_end(&builder);
}

void MprisControls::update(const NowPlaying& state) {
    const int64_t now = g_get_monotonic_time();
    const bool same_texts = same_track(state_, state);
    // After skips, each other track the player names is one the desktop already moved to, up to
    // as many as were skipped. Reports of the track left (sent before the skip, or a player that
    // stayed) count as ever.
    const bool skip_pending = skipped_at_us_ && skips_unnamed_ > 0 && now - *skipped_at_us_ < kSkipLifeUs;
    // After two quick Next presses skips_unnamed_ is 2 and the number has already moved twice; the
    // next two reports with new texts each use up one and keep the number, while a report
    // repeating the old texts uses up none.
    const bool named_after_skip = skip_pending && !same_texts;
    if (named_after_skip) --skips_unnamed_;
    // Once every skip is named or five seconds pass, the skip bookkeeping is dropped so later text
    // changes count as new tracks again.
    if (!skip_pending || skips_unnamed_ == 0) {
        skipped_at_us_.reset();
        skips_unnamed_ = 0;
    }
    // The first report always gets a number (1), since 0 means no track.
    const bool new_track = track_number_ == 0 || (!same_texts && !named_after_skip);
    const bool metadata_changed = new_track || !same_texts || state.duration != state_.duration;
    // Where playback would be by now without a seek, before the state moves on.
    const double expected = position_now();
    // Seek detection needs an earlier position to compare with, so a report following one without
    // a position never emits Seeked.
    const bool had_position = state_.position.has_value();

    if (new_track) ++track_number_;
    // The old state is kept so announce lists only the properties that differ.
    const NowPlaying before = state_;
    state_ = state;
    updated_at_us_ = now;
    // The player's own report of where it is replaces the desktop's last target.
    seek_target_.reset();
    announce(before, metadata_changed);
    // On the same track, a jump over one second from the extrapolated position is reported;
    // expecting 42 s and receiving 80 s emits Seeked at 80 s, while 42.6 s emits nothing.
    if (same_texts && had_position && state.position && std::fabs(*state.position - expected) > kSeekToleranceSeconds)
        seeked(*state.position);
}

void MprisControls::announce(const NowPlaying& before, bool metadata_changed) {
    if (!connection_) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    // Metadata is added without the helper because metadata_changed already set any; other
    // properties go out only when their values differ, with rate and volume counting as 1.0 when
    // absent.
    bool any = metadata_changed;
    auto add = [&](const char* name, GVariant* value) {
        g_variant_builder_add(&changed, "{sv}", name, value);
        any = true;
    };
    if (before.status != state_.status) add("PlaybackStatus", g_variant_new_string(status_text()));
    if (metadata_changed) g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
    if (before.volume.value_or(1.0) != state_.volume.value_or(1.0))
        add("Volume", g_variant_new_double(state_.volume.value_or(1.0)));
    if (before.rate.value_or(1.0) != state_.rate.value_or(1.0))
        add("Rate", g_variant_new_double(state_.rate.value_or(1.0)));
    if (before.can_play != state_.can_play) {
        add("CanPlay", g_variant_new_boolean(state_.can_play));
        add("CanPause", g_variant_new_boolean(state_.can_play));
    }
    if (before.can_seek != state_.can_seek) add("CanSeek", g_variant_new_boolean(state_.can_seek));
    if (before.can_go_next != state_.can_go_next) add("CanGoNext", g_variant_new_boolean(state_.can_go_next));
    if (before.can_go_previous != state_.can_go_previous)
        add("CanGoPrevious", g_variant_new_boolean(state_.can_go_previous));
    // With nothing to report, the builder is cleared to free its contents and no signal is sent.
    if (!any) {
        g_variant_builder_clear(&changed);
        return;
    }
    // The signal carries the player interface, the changed values and an empty invalidated list;
    // g_variant_new consumes the builder.
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                  nullptr);
}

// The position is sent in microseconds; like announce, nothing is sent before the bus is acquired.
void MprisControls::seeked(double seconds) {
    if (!connection_) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", microseconds(seconds)), nullptr);
}

}  // namespace ulvo::platform::linux_gtk
