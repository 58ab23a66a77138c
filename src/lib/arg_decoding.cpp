/*
 * Checks a call's JSON arguments against a command row's declared schema. decode_args walks the
 * declared arguments in order and looks each one up in the call object, treating a non-object call
 * as empty. It checks the value's type with type_mismatch and then the row's own check, and copies
 * each accepted value into a new object, so keys the row does not declare are dropped. The first
 * failure ends decoding with a message naming the key and the command.
 */
#include "lib/arg_decoding.hpp"

#include <cmath>

namespace ulvo {

// Strings are shown in their dumped, quoted form. Any type not named here, binary values for
// example, is described as "bytes".
std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

namespace {

std::string invalid_type(const Json& value, const char* expected) {
    return "invalid type: " + describe_value(value) + ", expected " + expected;
}

// A signed integer counts only when it is zero or more, while an unsigned one always counts.
bool is_whole_non_negative(const Json& value) {
    if (value.is_number_unsigned()) return true;
    if (value.is_number_integer()) return value.get<int64_t>() >= 0;
    return false;
}

}  // namespace

std::optional<std::string> type_mismatch(const Json& value, ArgType type) {
    switch (type) {
        case ArgType::Text:
            if (!value.is_string()) return invalid_type(value, "a string");
            return std::nullopt;
        case ArgType::Boolean:
            if (!value.is_boolean()) return invalid_type(value, "a boolean");
            return std::nullopt;
        case ArgType::UnsignedInt:
            // A negative integer has the right kind but the wrong range, so it gets "invalid
            // value" rather than "invalid type". For example, -1 gives "invalid value: integer
            // `-1`, expected a non-negative integer", while 1.5 gives "invalid type: floating
            // point `1.5`, ...".
            if (value.is_number_integer() && !is_whole_non_negative(value))
                return "invalid value: " + describe_value(value) + ", expected a non-negative integer";
            if (!is_whole_non_negative(value)) return invalid_type(value, "a non-negative integer");
            return std::nullopt;
        case ArgType::TextList:
            if (!value.is_array()) return invalid_type(value, "a sequence of strings");
            // The first non-string element is reported, described on its own rather than as the
            // whole list.
            for (const auto& item : value)
                if (!item.is_string()) return invalid_type(item, "a string");
            return std::nullopt;
        case ArgType::TextMap:
            if (!value.is_object()) return invalid_type(value, "a map of strings");
            for (const auto& [key, item] : value.items())
                if (!item.is_string()) return invalid_type(item, "a string");
            return std::nullopt;
        case ArgType::AnyJson:
            // AnyJson accepts every value, null included.
            return std::nullopt;
        case ArgType::Record:
            if (!value.is_object()) return invalid_type(value, "a map");
            return std::nullopt;
    }
    // This is reached only for a type value outside the listed enumerators, which then passes.
    return std::nullopt;
}

DecodeOutcome decode_args(const CommandRow& row, const Json& call_args) {
    // A call whose arguments are not an object reads as having no keys. A required argument then
    // fails as missing rather than with a type error.
    static const Json kEmpty = Json::object();
    const Json& source = call_args.is_object() ? call_args : kEmpty;
    const std::string command(row.name);
    Json decoded = Json::object();
    for (const auto& spec : row.args) {
        const std::string key(spec.key);
        auto fail = [&](const std::string& detail) {
            return DecodeOutcome{std::nullopt, "invalid args `" + key + "` for command `" + command + "`: " + detail};
        };
        auto found = source.find(key);
        bool absent = found == source.end();
        // Any JSON value takes null as a value; every other optional reads null as absent.
        if (!absent && found->is_null() && !spec.required && spec.type != ArgType::AnyJson) absent = true;
        if (absent) {
            // The command's name appears twice in this text, once in the prefix and once here.
            if (spec.required) return fail("command " + command + " missing required key " + key);
            continue;
        }
        if (auto detail = type_mismatch(*found, spec.type)) return fail(*detail);
        if (spec.check) {
            if (auto detail = spec.check(*found)) return fail(*detail);
        }
        // An optional null is skipped before this point, so it never lands in the decoded object
        // and has() reports it as absent.
        decoded[key] = *found;
    }
    return DecodeOutcome{Args(std::move(decoded)), {}};
}

// The optional accessors return nullopt for a key the decoded object lacks, which covers both
// omitted and null optional arguments.
std::optional<std::string> Args::optional_text(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return text(key);
}

std::optional<bool> Args::optional_boolean(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return boolean(key);
}

std::optional<uint64_t> Args::optional_number(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return number(key);
}

}  // namespace ulvo
