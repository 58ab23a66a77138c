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

int64_t microseconds(double seconds) { return int64_t(std::llround(seconds * 1e6)); }

bool same_track(const NowPlaying& a, const NowPlaying& b) {
    return a.title == b.title && a.artist == b.artist && a.album == b.album;
}

std::string track_path(uint64_t number) { return kTrackPathPrefix + std::to_string(number); }

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<MprisControls*>(self)->on_method(interface, method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GError**, gpointer self) {
    return static_cast<MprisControls*>(self)->property(interface, name);
}

// Rate and volume are writable by the protocol; the player keeps its own and ignores the desktop's.
gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, GError**,
                         gpointer) {
    return TRUE;
}

const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, on_set_property, {}};

GVariant* empty_text_list() { return g_variant_new_strv(nullptr, 0); }

}  // namespace

MprisControls::MprisControls(MediaRequestHandler on_request) : on_request_(std::move(on_request)) {
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    owner_id_ = g_bus_own_name(
        G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection* connection, const gchar*, gpointer self) {
            static_cast<MprisControls*>(self)->on_bus_acquired(connection);
        },
        nullptr, nullptr, this, nullptr);
}

MprisControls::~MprisControls() {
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
    root_registration_ = g_dbus_connection_register_object(connection, kObjectPath, node_->interfaces[0], &kVTable,
                                                           this, nullptr, nullptr);
    player_registration_ = g_dbus_connection_register_object(connection, kObjectPath, node_->interfaces[1], &kVTable,
                                                             this, nullptr, nullptr);
}

void MprisControls::on_method(const std::string& interface, const std::string& method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    MediaRequest request;
    if (interface == kPlayerInterface) {
        if (method == "Play") request.kind = MediaRequestKind::Play;
        if (method == "Pause") request.kind = MediaRequestKind::Pause;
        if (method == "Stop") request.kind = MediaRequestKind::Stop;
        if (method == "PlayPause") request.kind = MediaRequestKind::Toggle;
        if (method == "Next") request.kind = MediaRequestKind::Next;
        if (method == "Previous") request.kind = MediaRequestKind::Previous;
        if (method == "SetPosition") {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            // A request for a track that is no longer current is stale and dropped.
            if (track_number_ != 0 && track == track_path(track_number_)) {
                request.kind = MediaRequestKind::SetPosition;
                request.position = double(position) / 1e6;
            }
        }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (on_request_) on_request_(request);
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
    if (name == "Position") return g_variant_new_int64(microseconds(position_now()));
    if (name == "Rate" || name == "Volume" || name == "MinimumRate" || name == "MaximumRate")
        return g_variant_new_double(1.0);
    if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanPlay" || name == "CanPause" ||
        name == "CanSeek" || name == "CanControl")
        return g_variant_new_boolean(TRUE);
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
    double position = state_.position.value_or(0);
    if (state_.status == PlaybackStatus::Playing && state_.position)
        position += double(g_get_monotonic_time() - updated_at_us_) / 1e6;
    if (state_.duration) position = std::min(position, *state_.duration);
    return position;
}

GVariant* MprisControls::metadata() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const bool has_track = track_number_ != 0 && (state_.title || state_.artist || state_.album);
    const std::string track = has_track ? track_path(track_number_) : kNoTrack;
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
    if (state_.title)
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state_.title->c_str()));
    if (state_.artist) {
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
    const bool new_track = track_number_ == 0 || !same_track(state_, state);
    const bool status_changed = state.status != state_.status;
    const bool metadata_changed = new_track || state.duration != state_.duration;
    // Where playback would be by now without a seek, before the state moves on.
    const double expected = position_now();
    const bool had_position = state_.position.has_value();

    if (new_track) ++track_number_;
    state_ = state;
    updated_at_us_ = g_get_monotonic_time();
    announce(status_changed, metadata_changed);
    if (!new_track && had_position && state.position && std::fabs(*state.position - expected) > kSeekToleranceSeconds)
        seeked(*state.position);
}

void MprisControls::announce(bool status_changed, bool metadata_changed) {
    if (!connection_ || (!status_changed && !metadata_changed)) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (status_changed) g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status_text()));
    if (metadata_changed) g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                  nullptr);
}

void MprisControls::seeked(double seconds) {
    if (!connection_) return;
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", microseconds(seconds)), nullptr);
}

}  // namespace ulvo::platform::linux_gtk
