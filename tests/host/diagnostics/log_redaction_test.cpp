#include "commands/diagnostics/log_redaction.hpp"

#include <gtest/gtest.h>

#include "lib/utf8_repair.hpp"

namespace ulvo {
namespace {

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(LogRedaction, Texts) {
    const std::vector<TextCase> cases = {
        {"plain text stays", "加载失败 code=1", "加载失败 code=1"},
        {"query dropped", "https://cdn.example/a.mp3?vkey=SECRET&guid=1", "https://cdn.example/a.mp3"},
        {"fragment kept", "http://h/p?sig=1#t=3", "http://h/p#t=3"},
        {"user-info dropped", "http://user:pw@10.0.0.1:8080/x", "http://10.0.0.1:8080/x"},
        {"user-info with query", "HTTPS://u:p@h?x=1", "HTTPS://h"},
        {"address inside a sentence", "fetch https://h/a?t=1 failed; retry http://h/b?u=2.",
         "fetch https://h/a failed; retry http://h/b"},
        {"every scheme stripped", "ftp://u:p@h/x?y=1 file:///a?b ws://127.0.0.1:5555/?token=t1",
         "ftp://h/x file:///a ws://127.0.0.1:5555/"},
        {"address without a scheme", "relay 127.0.0.1:5555/?token=t1&url=x failed", "relay 127.0.0.1:5555/ failed"},
        {"percent-encoded query", "src=http%3A%2F%2Fh%2Fa%3Ftoken%3Dt1%26b%3D2", "src=http%3A%2F%2Fh%2Fa"},
        {"header credentials in text", "401 with Authorization: Bearer ey.J9\nCookie: a=b; c=d\nAccept: */*",
         "401 with Authorization: [redacted]\nCookie: [redacted]\nAccept: */*"},
        {"bearer alone", "sent Bearer ey.J9 upstream", "sent Bearer [redacted] upstream"},
        {"secret pairs outside addresses", "apiKey=k1&page=2 sessionId=s1, lxSourceKey=kept",
         "apiKey=[redacted]&page=2 sessionId=s1, lxSourceKey=kept"},
        {"broken JSON member", R"({"secret": "s1", "n": 1)", R"({"secret": "[redacted]", "n": 1)"},
        {"questions and times stay", "why? 12:30 a?b x=1", "why? 12:30 a?b x=1"},
        {"@ in the path is not user-info", "https://h/@artist?q=1", "https://h/@artist"},
        {"JSON text keeps its order when harmless", R"({"z":1,"a":"x"})", R"({"z":1,"a":"x"})"},
        {"JSON text redacted member by member", R"({"z":1,"url":"https://h/a?k=v","accessToken":"abc"})",
         R"({"z":1,"url":"https://h/a","accessToken":"[redacted]"})"},
        {"JSON array text", R"([{"Cookie":"a=b"},"x"])", R"([{"Cookie":"[redacted]"},"x"])"},
        {"broken JSON falls back to address stripping", R"({"url":"https://h/?a=1")", R"({"url":"https://h/")"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_text(c.input), c.expected) << c.name;
}

// What scripts and services are known to log, each in the form that slipped through before.
TEST(LogRedaction, CredentialsInEveryFormTheyAreLogged) {
    const std::vector<TextCase> cases = {
        {"bare Basic credential", "retry with Basic dXNlcjpodW50ZXIy ok", "retry with Basic [redacted] ok"},
        {"Basic before a plain word stays", "basic usage of basic mode", "basic usage of basic mode"},
        {"passwd", "login passwd=hunter2&u=1", "login passwd=[redacted]&u=1"},
        {"pwd", "pwd=hunter2", "pwd=[redacted]"},
        {"pass", "user=a pass=hunter2", "user=a pass=[redacted]"},
        {"credentials as text", "credentials=abc123; next", "credentials=[redacted]; next"},
        {"credentials as a JSON key", R"({"credentials":{"user":"a"},"n":1})", R"({"credentials":"[redacted]","n":1})"},
        {"MUSIC_U cookie", "set MUSIC_U=00AB12CD, done", "set MUSIC_U=[redacted], done"},
        {"vkey", "vkey=ABCDEF0123", "vkey=[redacted]"},
        {"sign", "sign=9f86d08&t=1", "sign=[redacted]&t=1"},
        {"signature", "signature=9f86d08", "signature=[redacted]"},
        {"jwt", "jwt=eyJhbGciOi.x.y", "jwt=[redacted]"},
        {"key", "key=abc123&page=1", "key=[redacted]&page=1"},
        {"auth_code", "exchanging auth_code 0A1B2C3D now", "exchanging auth_code [redacted] now"},
        {"percent-encoded pair", "state=access_token%3Dabc123%26expires%3D60",
         "state=access_token%3D[redacted]%26expires%3D60"},
        {"session id is kept", R"({"sessionId":"p-42","event":"attempt"})",
         R"({"sessionId":"p-42","event":"attempt"})"},
        {"session id as text is kept", "sessionId=p-42 attempt=2", "sessionId=p-42 attempt=2"},
        {"words that merely contain a short name stay", "monkey=1 signal=2 keys=3", "monkey=1 signal=2 keys=3"},
        {"blanks around the equals sign", "login password = hunter2 then", "login password = [redacted] then"},
        {"single-quoted value", "password='hunter2' ok", "password='[redacted]' ok"},
        {"double-quoted value with blanks", R"(pwd = "hunter 2" ok)", R"(pwd = "[redacted]" ok)"},
        {"cut-off JSON with blanks before the colon", R"({"password" : "hunter2", "n": 1)",
         R"({"password" : "[redacted]", "n": 1)"},
        {"Bearer after a tab", "sent Bearer\tey.J9 upstream", "sent Bearer\t[redacted] upstream"},
        {"Bearer inside a word stays", "unbearered Bearerless", "unbearered Bearerless"},
        {"user-info without a scheme", "mirror //u:hunter2@h.example/a ok", "mirror //h.example/a ok"},
        {"user-info without a scheme after a name", "src=//u:hunter2@h/a", "src=//h/a"},
        {"double-encoded query", "src=http%253A%252F%252Fh%252Fa%253Ftoken%253Dt1%2526b%253D2",
         "src=http%253A%252F%252Fh%252Fa"},
        {"double-encoded pair", "state=access_token%253Dt1%2526x%253D1",
         "state=access_token%253D[redacted]%2526x%253D1"},
        {"encoded pairs with short names", "state=a%253Fsig%253Dt1%2526otp%253D2%26sid%3D3",
         "state=a%253Fsig%253D[redacted]%2526otp%253D[redacted]%26sid%3D[redacted]"},
        {"bare JWT", "got eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl back", "got [redacted] back"},
        {"bare unsigned JWT", "(eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0.)", "([redacted])"},
        {"words starting like a JWT stay", "eyJust.a.sentence? no: eyJ..x", "eyJust.a.sentence? no: eyJ..x"},
        {"passphrase", "passphrase=open-sesame&x=1", "passphrase=[redacted]&x=1"},
        {"otp", "otp=123456 sid=s-77 sessionId=p-42", "otp=[redacted] sid=[redacted] sessionId=p-42"},
        {"an authorisation code in a pair", "callback code=4/0AX4XfWh-aB3 state=1", "callback code=[redacted] state=1"},
        {"user-info without a scheme or slashes", "proxy alice:pw@host:8080 down, via=bob:s3@h/a",
         "proxy host:8080 down, via=h/a"},
        {"an e-mail address and mailto stay", "mail alice@host or mailto:alice@host",
         "mail alice@host or mailto:alice@host"},
        {"a private key block",
         "key -----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nq83x==\n-----END RSA PRIVATE KEY----- loaded",
         "key -----BEGIN RSA PRIVATE KEY-----[redacted]-----END RSA PRIVATE KEY----- loaded"},
        {"a cut-off private key block", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg",
         "-----BEGIN PRIVATE KEY-----[redacted]"},
        {"a certificate stays", "-----BEGIN CERTIFICATE-----\nMIIB-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIB-----END CERTIFICATE-----"},
        {"a password in words runs to the end of the line", "login with password hunter2 failed\nretry",
         "login with password [redacted]\nretry"},
        {"a password in words with a blank", "login password pwA pwB", "login password [redacted]"},
        {"a quoted password", R"(Password "pw A" refused by host)", R"(Password "[redacted]" refused by host)"},
        {"an escaped quoted password", R"({"m":"Password \"pwA\" refused)", R"({"m":"Password \"[redacted]\" refused)"},
        {"a password in Chinese", "代理密码 pwA pwB", "代理密码 [redacted]"},
        {"a password in Chinese after a colon", "密码：pwA，已保存", "密码：[redacted]"},
        {"Chinese words about a password stay", "密码错误，请重试", "密码错误，请重试"},
        {"a password in Chinese after an equals sign", "登录 密码=pwA pwB\n下一行", "登录 密码=[redacted]\n下一行"},
        {"a password in Chinese after a full-width equals sign", "代理密码 ＝ pwA，已保存", "代理密码 ＝ [redacted]"},
        {"a password in Chinese after an ideographic space", "密码　pwA", "密码　[redacted]"},
        {"a password in traditional Chinese", "密碼︰pwA 密碼：pwB", "密碼︰[redacted]"},
        {"a password in Chinese on the next line", "密码\npwA", "密码\n[redacted]"},
        {"a password on the line after its name", "password\nhunter2\nnext", "password\n[redacted]\nnext"},
        {"a password after a Windows line break", "Password\r\n  hunter2", "Password\r\n  [redacted]"},
        {"a password on the line after a colon", "passwd:\n\"pw A\" ok", "passwd:\n\"[redacted]\" ok"},
        {"a password on the line after an equals sign", "password =\nhunter2 x", "password =\n[redacted] x"},
        {"a password after a full-width colon", "password：hunter2 pwB", "password：[redacted]"},
        {"a secret after full-width separators", "token：abc def apiKey＝k1 page=2", "token：[redacted]"},
        {"a secret pair after a full-width equals sign", "apiKey＝k1 page=2", "apiKey＝[redacted] page=2"},
        {"a header credential on the next line", "X-Api-Key:\n  k1\nAccept: */*",
         "X-Api-Key:\n  [redacted]\nAccept: */*"},
        {"words and times with full-width colons stay", "passwords match; 时间：12：30 password_reset",
         "passwords match; 时间：12：30 password_reset"},
        {"a password named in a JSON text", R"(["[proxy]","password pwA pwB"])",
         R"(["[proxy]","password [redacted]"])"},
        {"a token as a path segment", "GET https://h/api/token/abcdef0123456789abcdef/info and /key/0123456789ab",
         "GET https://h/api/token/[redacted]/info and /key/[redacted]"},
        {"a short token as a path segment", "https://h/token/aB3dE7x/info /key/x7y8z9q",
         "https://h/token/[redacted]/info /key/[redacted]"},
        {"short path words after a secret name stay", "https://h/auth/login /token/list /token/v2/refresh",
         "https://h/auth/login /token/list /token/v2/refresh"},
        {"user-info with a blank and no scheme", "proxy alice:a b@host:8080 down", "proxy host:8080 down"},
        {"user-info with blanks and a scheme", "via http://alice:a b c@host/x?y=1 ok", "via http://host/x ok"},
        {"a time and a mail address stay apart", "at 12:30 wrote to: bob@host", "at 12:30 wrote to: bob@host"},
        {"an address and a mail address stay apart", "http://h:8080/ and bob@host", "http://h:8080/ and bob@host"},
        {"a site's session cookie", "Cookie sent: theme=dark; sessionid=abc123; JSESSIONID=F00",
         "Cookie sent: theme=dark; sessionid=[redacted]; JSESSIONID=[redacted]"},
        {"a session cookie as a pair", R"(["Cookie","theme=dark; sessionid=abc123"] sessionId=p-42)",
         R"(["Cookie","theme=dark; sessionid=[redacted]"] sessionId=p-42)"},
        {"failure codes stay", "failed code=timeout code=private-address code=ECONNRESET code=404 code=-460",
         "failed code=timeout code=private-address code=ECONNRESET code=404 code=-460"},
        {"JSON keys that name one-time and session secrets",
         R"({"code":"SplxlOBeZQQYbYS6WxSbIA","otp":"123456","passphrase":"x","sid":"s1","sessionId":"p-42"})",
         R"({"code":"[redacted]","otp":"[redacted]","passphrase":"[redacted]","sid":"[redacted]","sessionId":"p-42"})"},
        {"the app's own failure codes stay in JSON",
         R"({"error":{"code":"response-too-large"},"status":{"code":503},"api":{"code":"-460"}})",
         R"({"error":{"code":"response-too-large"},"status":{"code":503},"api":{"code":"-460"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_text(c.input), c.expected) << c.name;
}

TEST(LogRedaction, SecretKeys) {
    for (const char* key : {"cookie",      "Set-Cookie",   "Authorization", "proxyPassword", "network.proxy.password",
                            "accessToken", "x-csrf-token", "CSRF",          "secret",        "clientSecret",
                            "AUTH",        "apiKey",       "X-Api-Key",     "ACCESSKEY",     "s3_access_key",
                            "privateKey",  "key",          "credentials",   "SESSDATA",      "PHPSESSID",
                            "sessionKey",  "MUSIC_U",      "passwd",        "jwt",           "passphrase",
                            "otp",         "sid"})
        EXPECT_TRUE(is_secret_key(key)) << key;
    for (const char* key : {"url", "hash", "headers", "event", "lxSourceKey", "monkey", "apiKeys", "sessionId",
                            "session", "signal", "design", "code", "side", "hotpot"})
        EXPECT_FALSE(is_secret_key(key)) << key;
}

TEST(LogRedaction, WholeEntry) {
    auto entry = Json::parse(R"({
        "level": "info",
        "messages": ["[playback]", "{\"sessionId\":\"s1\",\"url\":\"http://127.0.0.1:4000/stream?token=t&url=x\"}"],
        "headers": {"Cookie": "MUSIC_U=1", "Referer": "https://site/?from=q"},
        "password": {"nested": "anything"},
        "list": [{"token": 5}, "https://a:b@h/"]
    })");
    redact_entry(entry);
    EXPECT_EQ(entry, Json::parse(R"({
        "level": "info",
        "messages": ["[playback]", "{\"sessionId\":\"s1\",\"url\":\"http://127.0.0.1:4000/stream\"}"],
        "headers": {"Cookie": "[redacted]", "Referer": "https://site/"},
        "password": "[redacted]",
        "list": [{"token": "[redacted]"}, "https://h/"]
    })"));
}

TEST(LogRedaction, DeepNestingIsCutInsteadOfWalked) {
    Json entry = "https://h/?secret=1";
    for (int i = 0; i < 500; ++i) entry = Json::array({entry});
    redact_entry(entry);
    EXPECT_EQ(entry.dump().find("secret"), std::string::npos);
}

// Log texts come from remote servers and source scripts; one nested far deeper than any real
// record must not take the host down.
TEST(LogRedaction, DeeplyNestedJsonTextIsReplacedWhole) {
    const size_t levels = 200000;
    const std::string deep = std::string(levels, '[') + R"({"password":"hunter2"})" + std::string(levels, ']');
    auto entry = Json{{"messages", {"[source]", deep}}};
    redact_entry(entry);
    EXPECT_EQ(entry["messages"][1], kRedacted);

    // Brackets inside strings are text, not nesting.
    const std::string brackets = "\\\"" + std::string(100, '[');
    const std::string shallow = R"([["https://h/a?k=v",")" + brackets + R"("]])";
    EXPECT_EQ(redact_text(shallow), R"([["https://h/a",")" + brackets + R"("]])");
}

TEST(Utf8Repair, ReplacesEachInvalidByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ascii 中文 ✓", "ascii 中文 ✓"},
        {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // truncated
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(repair_utf8(input), expected);
}

}  // namespace
}  // namespace ulvo
