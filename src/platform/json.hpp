// The host's one name for a JSON value.
#pragma once

#include <nlohmann/json.hpp>

namespace ulvo {

using Json = nlohmann::json;

}  // namespace ulvo
