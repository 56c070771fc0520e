// The resource script of the Windows build and the resources the Linux build carries
// as data hold the same strings and the same dialog.
#include "resource.h"

#include <win32_ui.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Reads the resource script as text, picks its entries out with regular expressions and compares
// them with the tables this function returns. The script names its ids while the data holds
// numbers, so both tests first translate names through resourceIds(). block() then cuts out the
// part between BEGIN and END that a test walks through. Strings are compared as maps, where order
// does not matter; controls are compared as vectors, so their order in the dialog counts too.
extern "C" const standin::ui::ModuleResources* StandinModuleResources();

namespace {

using standin::ui::ControlKind;

// An unreadable path gives an empty string; the tests then stop at their check that the block is
// not empty.
std::string readText(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Ids by name: those of resource.h and the two Windows gives every dialog.
std::map<std::string, int> resourceIds() {
  std::map<std::string, int> ids{{"IDOK", 1}, {"IDCANCEL", 2}};
  const std::string header = readText(VXP_RESOURCE_HEADER);
  // Takes decimal values with or without parentheses and sign: a value written as (-1) is stored
  // as -1. Defines without a number do not match and are passed over.
  const std::regex define(R"(#define\s+(\w+)\s+\(?(-?\d+)\)?)");
  for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it)
    ids[(*it)[1]] = std::stoi((*it)[2]);
  return ids;
}

// Widens character by character, which is right for ASCII text alone.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The text between the BEGIN and END that follow the first match of opening.
std::string block(const std::string& script, const std::string& opening) {
  // The match holds iterators into script, not copies, so script has to outlive it; as the
  // caller's string it does.
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(script, m, std::regex(opening));
    return m;
  }();
  if (found.empty()) return "";
  // If BEGIN is not found, the search for END starts at npos and fails as well, and the result is
  // empty. END counts only at the start of a line, so the same letters inside a text do not close
  // the block.
  const size_t begin = script.find("BEGIN", found.position(0) + found.length(0));
  const size_t end = script.find("\nEND", begin);
  // The 5 is the length of the word BEGIN, which is left out of the result.
  return begin == std::string::npos || end == std::string::npos ? "" : script.substr(begin + 5, end - begin - 5);
}

// Holds what is compared of a control. Position, size and style are not part of it, so a
// difference there goes unnoticed by the comparison.
struct Control {
  int id;
  ControlKind kind;
  std::wstring text;
  bool operator==(const Control&) const = default;
};

// Lets GoogleTest print readable controls when the two lists differ.
std::ostream& operator<<(std::ostream& out, const Control& c) {
  return out << c.id << " kind " << static_cast<int>(c.kind) << " \"" << std::string(c.text.begin(), c.text.end())
             << '"';
}

// The short statements name their kind themselves. What remains is told apart by window class, and
// a "Button" needs the check box style as well. An unknown control records a failure but still
// returns a kind, so the walk goes on and reports the rest.
ControlKind kindOf(const std::string& statement, const std::string& windowClass, const std::string& style) {
  if (statement == "DEFPUSHBUTTON") return ControlKind::DefaultPushButton;
  if (statement == "PUSHBUTTON") return ControlKind::PushButton;
  if (statement == "GROUPBOX") return ControlKind::GroupBox;
  if (statement == "LTEXT") return ControlKind::Static;
  if (windowClass == "msctls_trackbar32") return ControlKind::Trackbar;
  if (windowClass == "Button" && style.find("BS_AUTOCHECKBOX") != std::string::npos) return ControlKind::CheckBox;
  ADD_FAILURE() << "unexpected control " << statement << " " << windowClass;
  return ControlKind::Static;
}

TEST(ResourceScript, StringTableMatchesTheLinuxData) {
  const std::string script = readText(VXP_RESOURCE_SCRIPT);
  const auto ids = resourceIds();
  const std::string table = block(script, "STRINGTABLE");
  ASSERT_FALSE(table.empty());
  std::map<int, std::wstring> inScript;
  const std::regex entry(R"re((\w+)\s+"([^"]*)")re");
  for (std::sregex_iterator it(table.begin(), table.end(), entry), end; it != end; ++it) {
    // Stops with the unknown name as message; without it, at() below would throw.
    ASSERT_TRUE(ids.count((*it)[1])) << (*it)[1];
    inScript[ids.at((*it)[1])] = wide((*it)[2]);
  }
  const auto* resources = StandinModuleResources();
  std::map<int, std::wstring> inData;
  for (size_t i = 0; i < resources->stringCount; ++i)
    inData[static_cast<int>(resources->strings[i].id)] = resources->strings[i].text;
  EXPECT_EQ(inScript, inData);
  // Comparing the two sides cannot show an entry lost from both, so the number is fixed here. A
  // string added to both needs a new count.
  EXPECT_EQ(inScript.size(), 9u);
  // The one text that ends in a blank keeps it in both.
  EXPECT_EQ(inScript[IDS_EXPORT_ANIMATION], L"Export Animation ");
}

TEST(ResourceScript, OptionsDialogMatchesTheLinuxData) {
  const std::string script = readText(VXP_RESOURCE_SCRIPT);
  const auto ids = resourceIds();
  // Serves both as the check of the dialog's size and as the opening from which block() finds the
  // body.
  const std::string head = R"(IDD_EXPORT_OPTIONS\s+DIALOGEX\s+0,\s*0,\s*177,\s*276)";
  EXPECT_TRUE(std::regex_search(script, std::regex(head))) << "dialog 116 of 177 x 276 units";
  EXPECT_TRUE(std::regex_search(script, std::regex(R"(CAPTION\s+"Vistrel Vxp Export")")));
  EXPECT_TRUE(std::regex_search(script, std::regex(R"(FONT\s+8,\s*"MS Shell Dlg")")));
  // The line break at the end of the pattern rules out further styles after WS_SYSMENU.
  EXPECT_TRUE(std::regex_search(script, std::regex(R"(STYLE\s+DS_SETFONT \| DS_MODALFRAME \| WS_POPUP \| WS_CAPTION \| WS_SYSMENU\n)")));

  const std::string body = block(script, head);
  ASSERT_FALSE(body.empty());
  std::vector<Control> inScript;
  // KIND "text", ID, ...  or  CONTROL "text", ID, "class", style, ...
  const std::regex control(R"re((\w+)\s+"([^"]*)",\s*(\w+)(?:,\s*"(\w+)",\s*([^,]+))?,\s*\d+,\s*\d+,\s*\d+,\s*\d+)re");
  for (std::sregex_iterator it(body.begin(), body.end(), control), end; it != end; ++it) {
    const auto& m = *it;
    ASSERT_TRUE(ids.count(m[3])) << m[3];
    // For statements without a class and style, groups 4 and 5 are unmatched and convert to empty
    // strings; kindOf() then decides by the statement.
    const ControlKind kind = kindOf(m[1], m[4], m[5]);
    // The trackbar has no text; the Linux data says so with none.
    inScript.push_back({ids.at(m[3]), kind, wide(m[2])});
  }
  const auto* resources = StandinModuleResources();
  ASSERT_EQ(resources->dialogCount, 1u);
  const auto& dialog = resources->dialogs[0];
  EXPECT_EQ(dialog.id, IDD_EXPORT_OPTIONS);
  EXPECT_STREQ(dialog.title, L"Vistrel Vxp Export");
  std::vector<Control> inData;
  for (size_t i = 0; i < dialog.controlCount; ++i) {
    const auto& c = dialog.controls[i];
    // A null text becomes an empty one, since a wstring must not be built from a null pointer.
    inData.push_back({c.id, c.kind, c.text ? c.text : L""});
  }
  EXPECT_EQ(inScript, inData);
  EXPECT_EQ(inScript.size(), 18u);
}

}  // namespace
