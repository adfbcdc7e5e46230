/*
 * Builds the two web pages as complete HTML strings. HomePage and ShowcasePage each pass a title
 * and a body to Page, which sets them into one shared frame with the style, so a change there
 * shows on both. Nothing is kept between calls: the page is built anew each time.
 */
#include "service/content/pages.h"

#include <fmt/format.h>

namespace localservice::content {

namespace {

// Shared frame of both pages: plain HTML with its own style, no script.
std::string Page(const std::string& title, const std::string& body) {
  // fmt reads single braces as placeholders, so the style's own braces are doubled; {0} and {1}
  // take title and body as they stand, which must therefore already be HTML.
  return fmt::format(R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{0}</title>
<style>
  body {{ margin: 0; font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; background: #18181c; color: #e6e6e6; line-height: 1.7; }}
  main {{ max-width: 760px; margin: 0 auto; padding: 40px 24px 64px; }}
  h1 {{ font-size: 28px; margin: 0 0 8px; }}
  h2 {{ font-size: 20px; margin: 32px 0 8px; color: #63e2b7; }}
  p, li {{ color: #c8c8cc; }}
  a {{ color: #70c0e8; }}
  code {{ background: #2c2c32; padding: 1px 6px; border-radius: 4px; }}
  .card {{ background: #232328; border-radius: 8px; padding: 16px 20px; margin: 12px 0; }}
  .card h2 {{ margin-top: 0; }}
</style>
</head>
<body><main>
{1}
</main></body>
</html>
)",
                     title, body);
}

}  // namespace

// The raw literal ends at the first closing parenthesis followed by a double quote, so the text
// must not contain that pair.
std::string HomePage() {
  return Page("Zentacut 本地服务", R"(<h1>Zentacut 本地服务</h1>
<p>Zentacut 把电影、剧集和短剧整理成带解说的短视频：登记素材、分析镜头和台词、生成解说文案、合成语音、剪辑成片，全部可以在这台电脑上完成。</p>
<h2>它能做什么</h2>
<ul>
  <li>注册与登录：账号只保存在运行本服务的电脑上。</li>
  <li>素材分析：时长、镜头切换、响度，以及内嵌字幕或同名 .srt / .ass / .vtt 字幕中的台词。</li>
  <li>解说文案：“本地规则”无需联网；也可以在服务设置中接入兼容 OpenAI 接口的大模型。</li>
  <li>语音合成：使用本机的 espeak-ng 语音库。</li>
</ul>
<h2>团队使用</h2>
<p>为团队部署服务时，管理员可以运行 <code>zentacut-service --data 数据目录 user add 手机号 密码</code> 添加账号，用 <code>user list</code>、<code>user passwd</code>、<code>user remove</code> 管理账号。</p>
<h2>联系客服</h2>
<p>本地服务没有在线客服。遇到问题请先查看软件中的“帮助中心”，或联系为您部署服务的管理员。</p>
<p><a href="/showcase">查看案例展示</a></p>)");
}

// The link back expects the home page at the root path, as the home page's link expects this one
// at /showcase.
std::string ShowcasePage() {
  return Page("案例展示 - Zentacut", R"(<h1>案例展示</h1>
<p>下面三种方案覆盖了常见的解说短视频。在“影视解说”页面选择素材，点击“剪辑”即可按需要的方案生成。</p>
<div class="card"><h2>解说与原声交替</h2><p>解说片段与原片声音片段交替出现，适合剧情解说：关键对白保留原声，其余部分由解说串联。</p></div>
<div class="card"><h2>全程解说</h2><p>每个镜头都配有解说语音和字幕，原片字幕带可以模糊遮挡，适合快节奏的剧情速览。</p></div>
<div class="card"><h2>字幕解说</h2><p>不合成语音，只在画面上烧录解说字幕，配合背景音乐，适合安静观看的场景。</p></div>
<p>成片保存在软件工作目录的 output 文件夹中，也可以导出为剪映草稿继续精修。</p>
<p><a href="/">返回首页</a></p>)");
}

}  // namespace localservice::content
