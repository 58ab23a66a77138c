/*
 * Carries tag reads and writes between the player and its worker processes as tag_wire messages of
 * optional string fields. On the player's side each ask_ function builds a request whose first
 * field names the operation, sends it through TagWorkers::ask with a shape check for the answer,
 * and turns the reply or the worker's failure into an outcome with a reason the user reads.
 * serve_tag_requests is the worker's loop: it receives one request at a time, dispatches it
 * through answer to the local readers or to tag_write, and sends back "ok" with the fields or
 * "error" with its text.
 */
#include "commands/library/tag_requests.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "commands/library/tag_reasons.hpp"

namespace ulvo::local {

namespace {

using tag_wire::Field;
using tag_wire::Message;

// The worker's backstop for a request its player no longer waits for (the player was killed
// while the library looped): every deadline of the player is shorter.
constexpr unsigned kOrphanSeconds = 300;
// A picture answer holds the image beside its mime type and the framing of three fields; the spare
// megabyte keeps the largest allowed picture under the message limit that send_message enforces.
static_assert(kMaxPictureBytes + 1024 * 1024 <= tag_wire::kMaxMessageBytes);

// None shares the crash text with Crashed; status_of also uses the Crashed text for an answer
// whose fields are out of shape.
std::string read_failure_text(TagFailure failure) {
    switch (failure) {
        case TagFailure::NotStarted:
            return "无法启动读取标签的程序";
        case TagFailure::TimedOut:
            return "读取标签超时，文件可能已损坏";
        case TagFailure::OutOfMemory:
            return "读取标签所需内存超出限制，文件可能已损坏";
        case TagFailure::Stopped:
            return "读取标签的程序被停止（被用户或系统结束），未读取标签";
        case TagFailure::Busy:
            return "读取标签的程序都在忙，未能及时读取，请稍后重试";
        case TagFailure::Crashed:
        case TagFailure::None:
            break;
    }
    return "读取标签时程序崩溃，文件可能已损坏";
}

// Each text ends in a colon because every caller appends the user's path.
std::string write_failure_text(TagFailure failure) {
    switch (failure) {
        case TagFailure::NotStarted:
            return "无法启动写入标签的程序，未写入标签：";
        case TagFailure::TimedOut:
            return "写入标签超时，未写入标签：";
        case TagFailure::OutOfMemory:
            return "写入标签所需内存超出限制，未写入标签：";
        case TagFailure::Stopped:
            return "写入标签的程序被停止（被用户或系统结束），文件未改动，未写入标签：";
        case TagFailure::Busy:
            return "写入标签的程序都在忙，未能及时写入，文件未改动，未写入标签：";
        case TagFailure::Crashed:
        case TagFailure::None:
            break;
    }
    return "写入标签时程序崩溃，文件可能已损坏，未写入标签：";
}

// An answer is "ok" with the fields the request has, or "error" with its text.
TagWorkers::Shape shape(size_t ok_fields) {
    // shape(3), for example, accepts {"ok", mime, bytes} with either of the last two absent, and
    // {"error", text}, but not {"error"} alone or an "ok" of two fields.
    return [ok_fields](const Message& fields) {
        if (fields.empty() || !fields[0]) return false;
        if (fields[0] == "ok") return fields.size() == ok_fields;
        return fields[0] == "error" && fields.size() == 2 && fields[1].has_value();
    };
}

// The answer's status and error text; a worker that answers out of shape counts as crashed.
struct Status {
    bool ok = false;
    std::string error;
};

// Only failures of the worker itself are noted on the workers; an "error" answer is the file's own
// reason and goes back to the caller alone.
Status status_of(TagWorkers& workers, const std::string& path, const TagAnswer& answer, size_t ok_fields) {
    if (answer.failure != TagFailure::None) {
        workers.note(read_failure_text(answer.failure) + "：" + path);
        return {false, read_failure_text(answer.failure)};
    }
    const auto& fields = answer.fields;
    if (fields.size() == ok_fields && fields[0] == "ok") return {true, {}};
    if (fields.size() == 2 && fields[0] == "error" && fields[1]) return {false, *fields[1]};
    return {false, read_failure_text(TagFailure::Crashed)};
}

std::string number_text(double value) {
    char text[40];
    // Seventeen significant digits let strtod in meta_outcome read back the same double: 0.1
    // prints as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Five fields: "ok", title, artist, album, duration; or "error", its text and three absent ones.
constexpr size_t kMetaFields = 5;

void put_meta(Message& reply, const std::string& path) {
    const auto outcome = read_audio_meta(path);
    if (!outcome.meta) {
        // An error is padded to five fields too, so in a batch file i always starts at 1 + 5 * i.
        reply.insert(reply.end(), {"error", outcome.error, std::nullopt, std::nullopt, std::nullopt});
        return;
    }
    const auto& meta = *outcome.meta;
    reply.insert(reply.end(), {"ok", meta.title, meta.artist, meta.album,
                               meta.duration ? Field(number_text(*meta.duration)) : Field(std::nullopt)});
}

Message metas_answer(const Message& request) {
    // A batch needs one to kMaxFilesPerRequest paths, and an absent path anywhere refuses the
    // whole request.
    if (request.size() < 2 || request.size() - 1 > kMaxFilesPerRequest) return {"error", "bad request"};
    Message reply{"ok"};
    for (size_t i = 1; i < request.size(); ++i) {
        if (!request[i]) return {"error", "bad request"};
        put_meta(reply, *request[i]);
    }
    return reply;
}

// One file's five fields of an answer, from `at`.
MetaOutcome meta_outcome(const Message& fields, size_t at) {
    // In a batch answer the shape check counts fields only, so an error text may be absent; it
    // then becomes empty.
    if (fields[at] == "error") return {std::nullopt, fields[at + 1].value_or("")};
    AudioMeta meta{fields[at + 1], fields[at + 2], fields[at + 3], std::nullopt};
    // A duration that is not a number reads as 0.
    if (fields[at + 4]) meta.duration = std::strtod(fields[at + 4]->c_str(), nullptr);
    return {meta, {}};
}

Message lyric_answer(const std::string& path) {
    const auto outcome = read_embedded_lyric(path);
    if (!outcome.ok) return {"error", outcome.error};
    return {"ok", outcome.lyric};
}

Message picture_answer(const std::string& path) {
    const auto outcome = read_embedded_picture(path);
    if (!outcome.ok) return {"error", outcome.error};
    // No picture is answered as two absent fields, which ask_embedded_picture turns back into no
    // picture.
    if (!outcome.picture) return {"ok", std::nullopt, std::nullopt};
    const auto& data = outcome.picture->data;
    if (data.size() > kMaxPictureBytes)
        return {"error", "封面图片过大（超过 " + std::to_string(kMaxPictureBytes / (1024 * 1024)) + " MB），未导出"};
    return {"ok", outcome.picture->mime_type, std::string(data.begin(), data.end())};
}

Message write_answer(const Message& request) {
    // The seven fields are the operation, working copy, user path, original size as decimal text,
    // lyrics (which may be absent), cover mime and cover bytes.
    if (request.size() != 7 || !request[1] || !request[2] || !request[3]) return {"error", "bad request"};
    tag_write::TagChange change;
    change.lyrics = request[4];
    // The cover is set only when both its mime and its bytes are present.
    if (request[5] && request[6]) change.cover = tag_write::Cover{*request[6], *request[5]};
    // A size that is not a decimal number parses as 0.
    const uint64_t original_size = std::strtoull(request[3]->c_str(), nullptr, 10);
    if (auto failure = tag_write::write_and_check(*request[1], *request[2], change, original_size))
        return {"error", *failure};
    return {"ok"};
}

Message answer(const Message& request) {
    if (request.empty() || !request[0]) return {"error", "bad request"};
    const auto& op = *request[0];
    if (op == "write") return write_answer(request);
    if (op == "metas") return metas_answer(request);
    // meta, lyric and picture each take exactly one path.
    if (request.size() != 2 || !request[1]) return {"error", "bad request"};
    if (op == "meta") {
        Message reply;
        put_meta(reply, *request[1]);
        // A failed single meta is cut from five fields to two, matching the error shape the player
        // checks for.
        if (reply[0] == "error") return {"error", reply[1]};
        return reply;
    }
    if (op == "lyric") return lyric_answer(*request[1]);
    if (op == "picture") return picture_answer(*request[1]);
    return {"error", "bad request"};
}

}  // namespace

MetaOutcome ask_audio_meta(TagWorkers& workers, const std::string& path) {
    const auto reply = workers.ask({"meta", path}, TagWorkers::Kind::Read, shape(kMetaFields));
    const auto status = status_of(workers, path, reply, kMetaFields);
    // The third value is true only when the worker timed out.
    if (!status.ok) return {std::nullopt, status.error, reply.failure == TagFailure::TimedOut};
    return meta_outcome(reply.fields, 0);
}

std::vector<MetaOutcome> ask_audio_metas(TagWorkers& workers, const std::vector<std::string>& paths) {
    std::vector<MetaOutcome> outcomes;
    // A single path, or more than kMaxFilesPerRequest, goes straight to one request per path.
    if (paths.size() > 1 && paths.size() <= kMaxFilesPerRequest) {
        Message request{"metas"};
        request.insert(request.end(), paths.begin(), paths.end());
        const auto reply = workers.ask(request, TagWorkers::Kind::Read, shape(1 + kMetaFields * paths.size()));
        const auto& fields = reply.fields;
        // Any failure of the batch, or an answer of the wrong length or status, falls through to
        // asking each file alone.
        if (reply.failure == TagFailure::None && fields.size() == 1 + kMetaFields * paths.size() && fields[0] == "ok") {
            for (size_t i = 0; i < paths.size(); ++i) outcomes.push_back(meta_outcome(fields, 1 + kMetaFields * i));
            return outcomes;
        }
    }
    for (const auto& path : paths) outcomes.push_back(ask_audio_meta(workers, path));
    return outcomes;
}

LyricOutcome ask_embedded_lyric(TagWorkers& workers, const std::string& path) {
    const auto reply = workers.ask({"lyric", path}, TagWorkers::Kind::Read, shape(2));
    const auto status = status_of(workers, path, reply, 2);
    if (!status.ok) return {std::nullopt, status.error, false};
    return {reply.fields[1], {}, true};
}

PictureOutcome ask_embedded_picture(TagWorkers& workers, const std::string& path) {
    const auto reply = workers.ask({"picture", path}, TagWorkers::Kind::Read, shape(3));
    const auto status = status_of(workers, path, reply, 3);
    if (!status.ok) return {std::nullopt, status.error, false};
    // An empty image counts as no picture, and a missing mime type becomes empty.
    if (!reply.fields[2] || reply.fields[2]->empty()) return {std::nullopt, {}, true};
    const auto& data = *reply.fields[2];
    return {Picture{reply.fields[1].value_or(""), {data.begin(), data.end()}}, {}, true};
}

std::optional<std::string> ask_tag_write(TagWorkers& workers, const std::string& working, const std::string& path,
                                         const Field& lyrics, const std::optional<tag_write::Cover>& cover,
                                         uint64_t original_size) {
    // Without a cover both its fields are absent, so write_answer sets no cover.
    const auto reply = workers.ask({"write", working, path, std::to_string(original_size), lyrics,
                                    cover ? Field(cover->mime) : Field(), cover ? Field(cover->bytes) : Field()},
                                   TagWorkers::Kind::Write, shape(1));
    // The same text is noted on the workers and returned to the caller with the user's path, not
    // the working copy.
    if (reply.failure != TagFailure::None) {
        workers.note(write_failure_text(reply.failure) + path);
        return write_failure_text(reply.failure) + path;
    }
    const auto& fields = reply.fields;
    if (fields.size() == 1 && fields[0] == "ok") return std::nullopt;
    if (fields.size() == 2 && fields[0] == "error" && fields[1]) return *fields[1];
    return write_failure_text(TagFailure::Crashed) + path;
}

int serve_tag_requests(int fd) {
    Message request;
    while (true) {
        // Waiting for a request has no deadline; a close by the player ends the loop with 0, any
        // other failed receive or send with 2.
        const auto io = tag_wire::receive_message(fd, request, std::nullopt);
        if (io == tag_wire::Io::Closed) return 0;
        if (io != tag_wire::Io::Ok) return 2;
        ::alarm(kOrphanSeconds);
        Message reply;
        try {
            reply = answer(request);
        } catch (const std::bad_alloc&) {
            // Running out of memory answers the lone field "memory" rather than an error text.
            reply = {"memory"};
        } catch (const std::exception& error) {
            // Any other exception is reported as a damaged file, not with the exception's own
            // text.
            reply = {"error", tag_reasons::kDamaged};
        }
        ::alarm(0);
        if (tag_wire::send_message(fd, reply, std::nullopt) != tag_wire::Io::Ok) return 2;
    }
}

}  // namespace ulvo::local
