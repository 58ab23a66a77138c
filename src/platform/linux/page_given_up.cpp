#include "platform/linux/page_given_up.hpp"

namespace ulvo::platform::linux_gtk {

namespace {

// The page brings its own colours: behind it is whatever the view shows (the main window's dark
// background, the transparent lyric and mini windows, which turn black without a compositor), and
// the browser's black text would vanish on all of them. A window as small as the desktop lyric or
// the mini card shows the heading and the way back only.
constexpr const char* kStyle =
    "html{color-scheme:dark;background:#202124;color:#f1f3f4}"
    "body{margin:0;padding:32px 48px;font:14px/1.7 system-ui,sans-serif;box-sizing:border-box;"
    "min-height:100vh;overflow:auto}"
    "h1{font-size:20px;margin:0 0 12px}p{margin:0 0 10px}"
    "a{color:#8ab4f8;font-weight:600}a:focus{outline:2px solid #8ab4f8;outline-offset:2px}"
    "@media (max-height:260px),(max-width:480px){body{padding:8px 12px;line-height:1.5}"
    "h1{font-size:14px;margin:0 0 4px}.more{display:none}}";

}  // namespace

std::string page_given_up_html(const std::string& page) {
    return std::string(
               "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width\"><title>UlvoPlayer</title><style>") +
           kStyle +
           "</style></head><body>"
           "<h1>页面多次意外结束，已停止自动重新载入</h1>"
           "<p class=\"more\">这个窗口的页面在一分钟内多次意外结束（可能是内存或文件大小受到限制）。"
           "已保存的歌单、播放列表和设置仍在本机，没有丢失。</p>"
           "<p><a href=\"ulvo://localhost" +
           page +
           "\">重新载入页面</a></p>"
           "<p class=\"more\">也可以从托盘菜单选择「退出」，稍后再启动。</p></body></html>";
}

}  // namespace ulvo::platform::linux_gtk
