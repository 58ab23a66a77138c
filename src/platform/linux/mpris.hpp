// The desktop's now-playing display and media keys through MPRIS 2 on the session bus.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace ulvo::platform::linux_gtk {

class MprisControls final : public MediaControls {
  public:
    explicit MprisControls(MediaRequestHandler on_request);
    ~MprisControls() override;
    MprisControls(const MprisControls&) = delete;
    MprisControls& operator=(const MprisControls&) = delete;

    void update(const NowPlaying& state) override;

    // Called from the D-Bus trampolines.
    void on_bus_acquired(GDBusConnection* connection);
    void on_method(const std::string& interface, const std::string& method, GVariant* parameters,
                   GDBusMethodInvocation* invocation);
    GVariant* property(const std::string& interface, const std::string& name) const;
    void set_property(const std::string& name, GVariant* value);
    void flush();

  private:
    double position_now() const;
    double seek_base() const;
    GVariant* metadata() const;
    const char* status_text() const;
    void announce(const NowPlaying& before, bool metadata_changed);
    void seeked(double seconds);
    void move_to_new_track();
    MediaRequest player_request(const std::string& method, GVariant* parameters);
    void queue(const MediaRequest& request);

    MediaRequestHandler on_request_;
    GDBusNodeInfo* node_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint owner_id_ = 0;
    guint root_registration_ = 0;
    guint player_registration_ = 0;

    NowPlaying state_;
    int64_t updated_at_us_ = 0;
    uint64_t track_number_ = 0;

    std::vector<MediaRequest> pending_;
    guint flush_source_ = 0;
    // Where the last seek of the desktop went: relative seeks sent before the player reports back
    // add up from there.
    std::optional<double> seek_target_;
    int64_t seek_target_at_us_ = 0;
    // When the desktop skipped to another track that the player has not named yet.
    std::optional<int64_t> skipped_at_us_;
    // How many of those skips the player has not named a track for yet.
    int skips_unnamed_ = 0;
};

}  // namespace ulvo::platform::linux_gtk
