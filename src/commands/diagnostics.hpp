// The diagnostic log: host records, UI entries, reading and clearing.
#pragma once

namespace ulvo {

class HostState;

// The "app-start" record of the set-up hook; failures are not reported.
void write_app_start_record(HostState& host);

}  // namespace ulvo
