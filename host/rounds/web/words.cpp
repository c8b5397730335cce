/*
 * Finds a page's word by its key in one fixed table and returns it in the language asked for. The
 * key is itself an English phrase, so most rows store only the Chinese beside it, and the pages'
 * code stays readable where it asks for a word.
 */
#include "words.h"
#include <cstring>

namespace rounds::web {

namespace {

// The pointers are to string literals, so a word from the table may be kept for the program's
// life.
struct Words {
  const char* key;
  const char* chinese;
  const char* english;  // nullptr: the key itself
};

// Keys are matched letter for letter. A phrase changed here must change where the pages ask for it
// too, or Chinese pages show the English key. Rows may stand in any order, but a key listed twice
// answers with its first row.
const Words kWords[] = {
    {"account", "户号", nullptr},
    {"at", "时间", nullptr},
    {"bars", "进度", nullptr},
    {"bill this reading", "按此读数计费", nullptr},
    {"billing CSV", "计费文件 CSV", nullptr},
    {"box", "表箱", nullptr},
    {"by district", "按台区", nullptr},
    {"by terminal", "按抄表机", nullptr},
    {"changes", "变更记录", nullptr},
    {"choose a terminal's image to collect", "请选择要采集的抄表机映像文件", nullptr},
    {"clerk", "抄表员", nullptr},
    {"collect", "采集", nullptr},
    {"collect an image", "采集映像", nullptr},
    {"collected", "已采集", nullptr},
    {"conflict", "冲突", nullptr},
    {"conflicts", "冲突", nullptr},
    {"consumption", "电量", nullptr},
    {"consumption and the plausible band", "电量与合理范围", nullptr},
    {"decided", "已裁定", nullptr},
    {"district", "台区", nullptr},
    {"districts", "台区", nullptr},
    {"end", "止码", "end reading"},
    {"flagged", "有疑问", nullptr},
    {"flags", "标记", nullptr},
    {"image", "映像", nullptr},
    {"kind", "类别", nullptr},
    {"location", "位置", nullptr},
    {"log in", "登录", nullptr},
    {"log out", "退出", nullptr},
    {"meter", "表号", nullptr},
    {"meters in walk order", "按抄表顺序的电表", nullptr},
    {"name", "用户名", nullptr},
    {"next", "下一页", nullptr},
    {"no conflicts are open", "没有待裁定的冲突", nullptr},
    {"no period is planned yet", "尚未安排任何抄表月份", nullptr},
    {"nothing was collected", "未采集任何数据", nullptr},
    {"only a supervisor may do this", "只有主管可以执行此操作", nullptr},
    {"page", "页码", nullptr},
    {"password", "密码", nullptr},
    {"period", "月份", nullptr},
    {"periods", "抄表月份", nullptr},
    {"plan", "安排", nullptr},
    {"planned", "计划", nullptr},
    {"previous", "上一页", nullptr},
    {"read", "已抄", nullptr},
    {"read at", "抄表时间", nullptr},
    {"readings", "读数", nullptr},
    {"reason", "理由", nullptr},
    {"refused", "请求被拒绝", nullptr},
    {"round", "抄表", "round"},
    {"rounds", "抄表管理", "rounds"},
    {"start", "起码", "start reading"},
    {"subject", "对象", nullptr},
    {"supervisor", "主管", nullptr},
    {"terminal", "抄表机", nullptr},
    {"the district is not planned in this period", "该台区在本月未安排", nullptr},
    {"the form is out of date or not from this site: nothing was changed", "表单已过期或并非来自本站，未作任何更改",
     nullptr},
    {"the image was collected before: nothing changed", "该映像已采集过，未作任何更改", nullptr},
    {"the server failed; nothing was changed", "服务器出错，未作任何更改", nullptr},
    {"too large", "请求过大", nullptr},
    {"too many failed logins: try again in", "登录失败次数过多，请稍后再试：", nullptr},
    {"unread", "未抄", nullptr},
    {"unread list", "未抄清单", nullptr},
    {"what", "内容", nullptr},
    {"who", "操作人", nullptr},
    {"wrong name or password", "用户名或密码错误", nullptr},
};

}  // namespace

// "end" gives "end reading" in English and "止码" in Chinese; "account" has no separate English and
// gives itself. For an unknown key the caller's own pointer comes back in both languages, so it
// lasts only as long as the caller's text.
const char* word(const char* key, bool english) {
  for (const Words& w : kWords)
    if (std::strcmp(w.key, key) == 0) return english ? (w.english ? w.english : w.key) : w.chinese;
  return key;
}

}  // namespace rounds::web
