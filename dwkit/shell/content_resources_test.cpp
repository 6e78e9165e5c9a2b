// Checks the content files the app ships under resource/application/: each is well-formed, in
// its place, with its root element, attribute names and shipped content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dwkit/runtime/files/file.h"
#include "dwkit/runtime/text/xml_document.h"
#include "dwkit/shell/localized_text.h"
#include "dwkit/shell/resource_reader.h"

namespace dw::shell {
namespace {

using rt::XmlDocument;
using rt::XmlElement;

// The reader is built on the first call and shared by the tests after that. The macro must expand
// to a string literal, since it is joined to "/application" at compile time.
const ResourceReader& application() {
  static const ResourceReader reader(DWKIT_RESOURCE_DIR "/application");
  return reader;
}

// Gives a missing attribute a visible text, so a comparison fails with a readable message instead
// of an exception, and a missing attribute stays distinct from an empty one.
std::string attr(const XmlElement& element, const char* name) {
  return element.attribute(name).value_or("<absent>");
}

// Throws when the attribute is missing (from value()) or does not start with a number (from
// std::stod). expectGradientForm relies on this to test that coordinates are present.
double real(const XmlElement& element, const char* name) {
  return std::stod(element.attribute(name).value());
}

// Keeps empty parts between separators but yields none after a final separator: "a,,b," gives "a",
// "" and "b". A newline at the end of a text therefore adds no empty line, and an empty text gives
// no parts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    parts.push_back(part);
  return parts;
}

// Counts the matches that start before `end`; a match starting exactly at `end` is left out. The
// search resumes one character after the last hit, so overlapping matches would count separately.
std::size_t countOf(const std::string& text, const std::string& what, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos && at < end;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ContentResources, ConversionPathsAreTheFiveChains) {
  const XmlDocument doc = application().readXml("convert/conversionPaths.xml");
  ASSERT_EQ(doc.root().name(), "conversionPaths");
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"default", {"converterByteArray", "converterModel", "converterBitmapData", "converterJPEG"}},
      {"defaultJPEG", {"converterModel", "converterBitmapData", "converterJPEG"}},
      {"defaultPNG", {"converterModel", "converterBitmapData", "converterPNG"}},
      {"fileToThumbnail", {"converterThumbnail"}},
      {"QRV", {"converterPackedModel", "converterQRV"}},
  };
  const std::vector<XmlElement> paths = doc.root().children("conversionPath");
  // Fatal on purpose: the loop indexes `expected` by the position of the path in the file, so the
  // sizes must agree first.
  ASSERT_EQ(paths.size(), expected.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(attr(paths[i], "id"), expected[i].first);
    std::vector<std::string> chain;
    for (const XmlElement& step : paths[i].children("conversion")) {
      chain.push_back(attr(step, "converterID"));
    }
    // Comparing the whole list checks the order of the steps as well as their names; a missing
    // converterID would show up as "<absent>".
    EXPECT_EQ(chain, expected[i].second);
  }
}

TEST(ContentResources, FontListHoldsConsistentEmbeddedThenExternalEntries) {
  // The raw text is kept beside the parsed document because the group comments are dropped while
  // parsing and can be located only in the text.
  const std::string text = application().readText("textfonts/fontList.xml");
  const XmlDocument doc = XmlDocument::parse(text);
  ASSERT_EQ(doc.root().name(), "fontlist");
  const std::vector<XmlElement> fonts = doc.root().children("font");

  // Two comment-marked groups: thirteen embedded entries, then the external ones.
  const std::size_t embeddedMark = text.find("<!-- Embedded -->");
  const std::size_t singlesMark = text.find("<!-- Singles -->");
  ASSERT_NE(embeddedMark, std::string::npos);
  ASSERT_NE(singlesMark, std::string::npos);
  // No entry before the first mark and thirteen before the second put all thirteen between them.
  // The blank after "<font" keeps the root tag "<fontlist" out of the count.
  EXPECT_EQ(countOf(text, "<font ", embeddedMark), 0u);
  EXPECT_EQ(countOf(text, "<font ", singlesMark), 13u);
  ASSERT_GE(fonts.size(), 15u);

  const std::vector<std::string> order = {
      "external", "cff",        "cfflen",  "charStr", "subr", "gSubr",       "oblique",
      "first",    "last",       "xh",      "caph",    "cmap", "hhea",        "hmtx",
      "fontName", "familyName", "subflgs", "cls",     "otf",  "resourceName"};
  const std::set<std::string> optional = {"oblique", "familyName"};
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const XmlElement& font = fonts[i];
    SCOPED_TRACE(attr(font, "fontName"));
    // Attributes stand in the listed order; only the optional ones may be left out.
    std::vector<std::string> names;
    for (const auto& [name, value] : font.attributes())
      names.push_back(name);
    // Builds the list this entry should have. A missing optional name is left out, while a missing
    // required name stays in and makes the comparison fail. An unknown, repeated or misplaced
    // attribute fails it too, since both lists are ordered.
    std::vector<std::string> wanted;
    for (const std::string& name : order) {
      if (!optional.count(name) || font.attribute(name))
        wanted.push_back(name);
    }
    EXPECT_EQ(names, wanted);

    // The index of the first external entry follows from the thirteen embedded ones counted above,
    // so moving an entry across the boundary fails here.
    const bool external = i >= 13;
    EXPECT_EQ(attr(font, "external"), external ? "true" : "false");
    std::map<std::string, std::uint64_t> hex;
    for (const char* name : {"cff", "cfflen", "charStr", "subr", "gSubr", "first", "last", "xh",
                             "caph", "cmap", "hhea", "hmtx", "subflgs", "otf"}) {
      // parseHex gives an empty optional for text it cannot read. The fatal check stops before the
      // value is dereferenced, and the comparisons below can rely on every key being filled.
      const std::optional<std::uint64_t> value = ResourceReader::parseHex(attr(font, name));
      ASSERT_TRUE(value.has_value()) << name;
      hex[name] = *value;
    }
    EXPECT_LT(hex["charStr"], hex["cfflen"]);
    EXPECT_LT(hex["subr"], hex["cfflen"]);
    EXPECT_LT(hex["gSubr"], hex["cfflen"]);
    // hmtx must be the sum of cff and cfflen rounded up to a multiple of 4. Integer division does
    // the rounding: a sum of 10 gives 13 / 4 * 4 = 12, and a sum of 12 gives 15 / 4 * 4 = 12.
    EXPECT_EQ(hex["hmtx"], (hex["cff"] + hex["cfflen"] + 3) / 4 * 4);
    // These two are compared as text, not by value, so the spelling is fixed as well: "0020" would
    // fail although it is the same number.
    EXPECT_EQ(attr(font, "first"), "20");
    EXPECT_TRUE(attr(font, "last") == "fb02" || attr(font, "last") == "fb04");
    EXPECT_GE(hex["subflgs"], 0x54u);
    EXPECT_LE(hex["subflgs"], 0x58u);
    EXPECT_GE(hex["otf"], 0x44u);
    EXPECT_LE(hex["otf"], 0x51u);
    // The attribute is either "true" or left out; an explicit "false" is not an accepted way to
    // write it.
    if (font.attribute("oblique")) {
      EXPECT_EQ(attr(font, "oblique"), "true");
    }

    // The class name is the typeface's name without blanks, with a style suffix in families.
    auto withoutBlanks = [](std::string name) {
      // std::remove only shifts the kept characters forward and returns the new end, so erase must
      // cut off the tail. The parameter is a copy, which leaves the caller's string unchanged.
      name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
      return name;
    };
    const std::string cls = attr(font, "cls");
    if (font.attribute("familyName")) {
      EXPECT_TRUE(cls.starts_with(withoutBlanks(attr(font, "familyName"))));
      // Together with the prefix check this demands at least one character after the family name.
      // With a family "My Sans", "MySansBold" passes and "MySans" fails.
      EXPECT_GT(cls.size(), withoutBlanks(attr(font, "familyName")).size());
    } else {
      EXPECT_EQ(cls, withoutBlanks(attr(font, "fontName")));
    }
    // Embedded entries derive the resource name from the class, so "MySans" needs "MySans-Font".
    // External entries must carry some other name that is not empty.
    if (external) {
      EXPECT_NE(attr(font, "resourceName"), cls + "-Font");
      EXPECT_FALSE(attr(font, "resourceName").empty());
    } else {
      EXPECT_EQ(attr(font, "resourceName"), cls + "-Font");
    }
  }
}

// One coach mark in comparable form, with its text attribute already split into key and default
// text. The strings are owned copies, so a mark may outlive the document it was read from.
struct Mark {
  std::string tipid;
  std::string key;
  std::string defaultText;
  std::string image;  // empty: none
};

// Reads the marks in document order and checks the parts of the text that are common to them. A
// text that does not parse is reported and skipped, so the result is then shorter than the file's
// list. The checks here are non-fatal because the fatal macros need a function that returns void.
std::vector<Mark> marksOf(const XmlDocument& doc) {
  std::vector<Mark> marks;
  for (const XmlElement& mark : doc.root().children("mark")) {
    const std::optional<LocalizedText> text = LocalizedText::parse(attr(mark, "text"));
    EXPECT_TRUE(text.has_value()) << attr(mark, "text");
    if (!text)
      continue;
    EXPECT_EQ(text->group, "Coachmarks");
    EXPECT_FALSE(text->leadingSlash);
    marks.push_back(
        {attr(mark, "tipid"), text->key, text->defaultText, mark.attributeOr("image", "")});
  }
  return marks;
}

// Builds the usual mark, whose key equals its default text. Marks where the two differ are written
// out in full in the table.
Mark plain(const std::string& tipid, const std::string& text, const std::string& image = "") {
  return {tipid, text, text, image};
}

// EXPECT_EQ on vectors of marks needs this operator. It stands in the same namespace as Mark so
// that argument-dependent lookup finds it from inside the library templates. A new field in Mark
// must be added here too, or differences in it would go unnoticed.
bool operator==(const Mark& a, const Mark& b) {
  return a.tipid == b.tipid && a.key == b.key && a.defaultText == b.defaultText &&
         a.image == b.image;
}

// GoogleTest picks this up through the same lookup and prints readable marks when a comparison
// fails.
std::ostream& operator<<(std::ostream& out, const Mark& m) {
  return out << "{" << m.tipid << ", key '" << m.key << "', '" << m.defaultText << "', " << m.image
             << "}";
}

TEST(ContentResources, CoachMarkFilesHoldTheirMarks) {
  const std::map<std::string, std::vector<Mark>> expected = {
      {"addTextDroid.xml", {plain("textPanelKeyboardDroid", "Enter text")}},
      {"addTextIOS.xml", {plain("textPanelKeyboardIOS", "Enter text")}},
      // Its only mark stands commented out: the situation shows nothing.
      {"addimage.xml", {}},
      {"fillnotvisibleerror.xml",
       {plain("selectedLayer",
              "Could not complete the request because the current layer is covered by other "
              "layers")}},
      // The second mark has an empty key and still shows its default text.
      {"gallery.xml",
       {plain("createNewProjectButton", "Create a new project"),
        {"fileActionPanelModule", "", "Create new folders, duplicate, delete and move projects",
         ""}}},
      {"galleryEmptyFolder.xml",
       {plain("createNewProjectButton", "Tap below to create a new project in this directory")}},
      {"hiddenlayererror.xml",
       {plain("selectedLayer",
              "Could not complete the request because the currently selected layer is hidden")}},
      {"invisibleselectionerror.xml",
       {plain("None",
              "No pixels are more than 50% selected. The selection edges will not be visible.")}},
      {"model.xml",
       {plain("undoButton", "Undo & redo", "gxCoachMarkUndo"),
        plain("editSelectionMenuButton", "Modify selection", "gxCoachMarkSelection"),
        plain("toolWheel", "Select a tool", "gxCoachMarkTools"),
        plain("layerPanelButton", "Manage layers", "gxCoachMarkLayers")}},
      {"moveFile.xml",
       {plain("folderManagementMoveButton", "Tap to move project(s) to this directory")}},
      {"moveFileSameFolder.xml",
       {plain("folderManagementMoveButton",
              "Project(s) to be moved already reside in this directory")}},
      {"scribbleselecttoolkeep.xml",
       {plain("None", "Mark the areas you want to keep"), plain("keepScribblesButton", "Keep")}},
      {"scribbleselecttoolrefine.xml",
       {plain("None", "Add more scribbles to refine the selection")}},
      {"scribbleselecttoolremove.xml",
       {plain("None", "Mark the areas you want to remove"),
        plain("removeScribblesButton", "Remove")}},
      // The key puts the line break after "set", the default text before it.
      {"styluscontrols.xml",
       {{"coachMarksStylusControls", "Click here to set #{lf}stylus options",
         "Click here to #{lf}set stylus options", ""}}},
      {"uploadToCloud.xml",
       {plain("mediaManagerOkButton", "Tap to upload project(s) to this directory")}},
  };

  // Exactly these sixteen files lie in the folder.
  const rt::File folder(DWKIT_RESOURCE_DIR "/application/tutorial/coachmarks");
  std::set<std::string> present;
  const auto listing = folder.getDirectoryListing();
  // An absent listing would make the dereference below undefined, so this check has to be fatal.
  ASSERT_TRUE(listing.has_value());
  for (const auto& file : *listing)
    present.insert(file->name());
  std::set<std::string> wanted;
  for (const auto& [name, marks] : expected)
    wanted.insert(name);
  // Comparing sets catches both a listed file that is gone and a new file that has no row in the
  // table. Listing order does not matter.
  EXPECT_EQ(present, wanted);

  for (const auto& [name, marks] : expected) {
    SCOPED_TRACE(name);
    const XmlDocument doc = application().readXml("tutorial/coachmarks/" + name);
    EXPECT_EQ(doc.root().name(), "coachmarks");
    EXPECT_EQ(marksOf(doc), marks);
  }
  const std::string addImage = application().readText("tutorial/coachmarks/addimage.xml");
  // The parsed document shows no mark in this file, so the raw text is searched to make sure the
  // commented-out one is still there.
  EXPECT_NE(addImage.find("addImageCategories"), std::string::npos);

  // What a build without translations shows.
  const Mark stylus = expected.at("styluscontrols.xml").front();
  // The placeholder #{lf} becomes a newline and nothing else changes: the blank before it stays,
  // giving "to \nset".
  EXPECT_EQ(LocalizedText::withLineBreaks(stylus.defaultText),
            "Click here to \nset stylus options");
}

TEST(ContentResources, CoachMarksAnchorThroughTheIdMap) {
  const XmlDocument idmap = application().readXml("tutorial/tutorialidmap.xml");
  // The stored handles point into `idmap`, which is declared first and so outlives them. A
  // repeated nameid would silently replace the earlier entry; the test of the id map checks that
  // names are unique.
  std::map<std::string, XmlElement> anchors;
  for (const XmlElement& id : idmap.root().children("id")) {
    anchors[attr(id, "nameid")] = id;
  }

  const rt::File folder(DWKIT_RESOURCE_DIR "/application/tutorial/coachmarks");
  const auto listing = folder.getDirectoryListing();
  ASSERT_TRUE(listing.has_value());
  // Sets are used because a tip id can occur in several files: folderManagementMoveButton stands
  // in two of them and is listed once.
  std::set<std::string> anchored, unanchored;
  for (const auto& file : *listing) {
    // The document read here is a temporary that is gone before the loop body runs. That works
    // because marksOf returns marks with their own strings; returning element handles instead
    // would leave them dangling.
    for (const Mark& mark : marksOf(application().readXml("tutorial/coachmarks/" + file->name()))) {
      // "None" is the tip id of marks that point at nothing, so it belongs in neither set. The
      // conditional below then chooses the set that receives the id.
      if (mark.tipid != "None")
        (anchors.count(mark.tipid) ? anchored : unanchored).insert(mark.tipid);
    }
  }
  EXPECT_EQ(anchored, (std::set<std::string>{"createNewProjectButton", "editSelectionMenuButton",
                                             "fileActionPanelModule", "folderManagementMoveButton",
                                             "layerPanelButton", "mediaManagerOkButton",
                                             "selectedLayer", "toolWheel", "undoButton"}));
  // The id map as shipped has no entry for these tip ids; the framework finds no object to
  // point at for them.
  EXPECT_EQ(unanchored, (std::set<std::string>{"coachMarksStylusControls", "keepScribblesButton",
                                               "removeScribblesButton", "textPanelKeyboardDroid",
                                               "textPanelKeyboardIOS"}));
  // Errors about the selected layer point at the centre of the screen.
  EXPECT_EQ(attr(anchors.at("selectedLayer"), "type"), "position");
  // at() throws for a missing key, so a lost entry fails the test, whereas operator[] would insert
  // a null handle.
  EXPECT_EQ(attr(anchors.at("selectedLayer"), "objectid"), "center");
  EXPECT_EQ(attr(anchors.at("createNewProjectButton"), "objectid"), "galleryNewProjectAnchor");
}

TEST(ContentResources, IdMapListsTheShippedAnchorsInGroups) {
  const std::string text = application().readText("tutorial/tutorialidmap.xml");
  const XmlDocument doc = XmlDocument::parse(text);
  ASSERT_EQ(doc.root().name(), "idmap");

  struct Entry {
    std::string type, objectid, nameid;
  };
  // Shortens the rows whose object id and anchor name are the same; rows where they differ spell
  // out both.
  auto same = [](const std::string& type, const std::string& id) { return Entry{type, id, id}; };
  const std::vector<Entry> expected = {
      {"position", "left", "generalLeft"},
      {"position", "right", "generalRight"},
      {"position", "top", "generalTop"},
      {"position", "bottom", "generalBottom"},
      {"view", "galleryNewProjectAnchor", "createNewProjectButton"},
      {"view", "cloudList", "syncButton"},
      {"view", "categoryListStack", "addImageCategories"},
      {"view", "breadCrumbView", "addImageTopBar"},
      {"view", "mediaManagerOkButtongxblue1", "mediaManagerOkButton"},
      {"view", "moveButtongxblue", "folderManagementMoveButton"},
      {"view", "galleryButton", "organizerButton"},
      {"view", "exportButton", "shareButton"},
      {"view", "actionListPanel", "editMenuButton"},
      {"view", "editSelectionListPanel", "editSelectionMenuButton"},
      {"view", "adjustmentListPanel", "enhanceMenuButton"},
      {"view", "fxListPanel", "effectsMenuButton"},
      {"view", "otherListPanel", "wrenchMenuButton"},
      same("view", "transformButton"),
      {"view", "hideAllPanels", "hideAllButton"},
      {"view", "showAllPanels", "showAllButton"},
      same("view", "hideRightBarButton"),
      same("view", "hideLeftBarButton"),
      same("view", "hideToolbarButton"),
      {"view", "rightBarButton", "showRightBarButton"},
      {"view", "leftBarButton", "showLeftBarButton"},
      {"view", "topBarButton", "showToolbarButton"},
      same("view", "undoButton"),
      same("view", "redoButton"),
      same("view", "toolWheel"),
      {"view", "toolSettingsView", "toolSettingsArea"},
      same("view", "touchCursorButton"),
      same("view", "leftBar"),
      same("view", "rightBar"),
      {"view", "toolbarView", "toolbar"},
      {"view", "layerView", "layerList"},
      {"view", "modifyLayerPanel", "layerPropertiesButton"},
      {"view", "addLayerPanel", "addLayerButton"},
      same("view", "layerPanelButton"),
      same("view", "accelerometerButton"),
      same("view", "closeZLayerButton"),
      {"view", "fileActionPanelModule_gxbar", "fileActionPanelModule"},
      {"position", "center", "selectedLayer"},
      same("tool", "marqueeSelectionTool"),
      same("tool", "circleSelectionTool"),
      same("tool", "lassoSelectionTool"),
      same("tool", "polygoneSelectionTool"),
      same("tool", "scribbleSelectionTool"),
      same("tool", "brushSelectionTool"),
      same("tool", "magicWandTool"),
      same("tool", "paintTool"),
      same("tool", "paintEffectTool"),
  };
  const std::vector<XmlElement> ids = doc.root().children("id");
  // Strictly greater, so that at least one entry lies beyond the table. It also keeps the table's
  // indices within the shipped list.
  ASSERT_GT(ids.size(), expected.size());  // further tools follow "paintEffectTool"
  const std::set<std::string> places = {"left", "right", "top", "bottom", "center"};
  std::set<std::string> names;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(attr(ids[i], "nameid"));
    // With exactly three attributes and the three names read below, an extra attribute on an entry
    // is noticed too.
    EXPECT_EQ(ids[i].attributes().size(), 3u);
    const std::string type = attr(ids[i], "type");
    // Entries covered by the table must match it field by field and in order. Those after it need
    // only be tools whose two ids agree, so a further tool can be appended to the file without a
    // change here.
    if (i < expected.size()) {
      EXPECT_EQ(type, expected[i].type);
      EXPECT_EQ(attr(ids[i], "objectid"), expected[i].objectid);
      EXPECT_EQ(attr(ids[i], "nameid"), expected[i].nameid);
    } else {
      EXPECT_EQ(type, "tool");
      EXPECT_EQ(attr(ids[i], "objectid"), attr(ids[i], "nameid"));
    }
    if (type == "position") {
      EXPECT_TRUE(places.count(attr(ids[i], "objectid")));
    }
    // insert reports false for a name already in the set. Uniqueness matters because the anchor
    // test keys its map by this name.
    EXPECT_TRUE(names.insert(attr(ids[i], "nameid")).second) << "anchor name given twice";
  }

  // The group comments stand in order, each before its group's first entry.
  std::size_t from = 0;
  for (const char* group :
       {"General", "Gallery (gallery.kilnmod)", "Add Image (gxmediamanager.kilnmod)",
        "Move File (gxgalleryfoldermanagementpanelmodule.kilnmod)", "Model (gxmodel.kilnmod)",
        "Tools (gxtoolmanager.kilnmod)"}) {
    SCOPED_TRACE(group);
    const std::size_t at = text.find(std::string("<!-- ") + group + " -->", from);
    // Fatal because npos + 1 wraps to 0 and would restart the search at the top. Moving `from`
    // past each hit is what enforces the order of the comments.
    ASSERT_NE(at, std::string::npos);
    from = at + 1;
  }
  // With the quotes included, only a complete attribute value matches. The two comparisons place
  // the selectedLayer entry inside the Model group, after its comment and before the one for
  // Tools.
  EXPECT_LT(text.find("Model (gxmodel.kilnmod)"), text.find("\"selectedLayer\""));
  EXPECT_GT(text.find("Tools (gxtoolmanager.kilnmod)"), text.find("\"selectedLayer\""));
}

TEST(ContentResources, EmptyTableOfContentsIsValid) {
  const XmlDocument doc = application().readXml("tutorial/tutorialtoc.xml");
  EXPECT_EQ(doc.root().name(), "tutorialtoc");
  // children() lists elements only, so a comment in the file would not break this.
  EXPECT_TRUE(doc.root().children().empty());
}

TEST(ContentResources, AboutTextOpensWithTenEmptyLinesThenCreditGroups) {
  const std::string text = application().readText("about.txt");
  std::vector<std::string> lines = split(text, '\n');
  // Makes the first ten indices valid and guarantees at least one line after them for the credit
  // groups.
  ASSERT_GT(lines.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(lines[i], "") << "line " << i;

  std::vector<std::string> roles;
  // True when the next line must open a group. It starts out true because the ten empty lines have
  // just ended, so an eleventh would be reported as two in a row.
  bool groupStart = true;
  for (std::size_t i = 10; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    if (lines[i].empty()) {
      EXPECT_FALSE(groupStart) << "two empty lines in a row";
      groupStart = true;
      continue;
    }
    // Both kinds of credit line carry a colon. The first line of a group has its role before it,
    // as in "LEGAL:" followed by a name with the colon at 5; the lines after it start with the
    // colon at 0.
    const std::size_t colon = lines[i].find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_LT(colon + 1, lines[i].size()) << "a name follows the colon";
    if (groupStart) {
      EXPECT_GT(colon, 0u);
      roles.push_back(lines[i].substr(0, colon));
    } else {
      EXPECT_EQ(colon, 0u);
    }
    groupStart = false;
  }
  const std::vector<std::string> expected = {"ENGINEERING",
                                             "QUALITY ENGINEERING",
                                             "RELEASE ENGINEERING",
                                             "ENGINEERING MANAGEMENT",
                                             "PRODUCT MANAGEMENT",
                                             "PROGRAM MANAGEMENT",
                                             "EXPERIENCE DESIGN",
                                             "PRODUCT MARKETING",
                                             "LEARNING RESOURCES",
                                             "SUPPORT",
                                             "LEGAL",
                                             "Special Thanks go out to"};
  // The roles were collected in reading order, so a group that is missing, added or moved fails
  // this comparison.
  EXPECT_EQ(roles, expected);
}

TEST(ContentResources, ColourSwatchesAreTheTwelveSixDigitColours) {
  const XmlDocument doc = application().readXml("colorswatches.xml");
  ASSERT_EQ(doc.root().name(), "colors");
  const std::vector<std::uint32_t> expected = {0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                               0x0000ff, 0xff00ff, 0x000000, 0x333333,
                                               0x666666, 0x999999, 0xcccccc, 0xffffff};
  const std::vector<XmlElement> colours = doc.root().children("color");
  ASSERT_EQ(colours.size(), expected.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string rgb = attr(colours[i], "rgb");
    // The length is checked separately because parseRgbColor also reads shorter texts: the
    // gradients write "ff" for 0x0000ff. Here the full six digits are required.
    EXPECT_EQ(rgb.size(), 6u);
    // The parser's optional result is compared directly with the number; an unreadable colour
    // gives an empty optional, which equals no number.
    EXPECT_EQ(ResourceReader::parseRgbColor(rgb), expected[i]);
  }
}

// Checks one `gr` colour ramp: five stops of five numbers, positions rising and ending at or
// below 1, components in 0 to 1, the last component 0 in the final stop.
void expectRamp(const std::string& ramp) {
  SCOPED_TRACE(ramp);
  const std::vector<std::string> numbers = split(ramp, ',');
  // On failure this leaves only expectRamp, and the calling test goes on. It must come before the
  // fixed indices up to 24 are used.
  ASSERT_EQ(numbers.size(), 25u);
  // Starts below 0 so that a first stop at position 0 passes the strict comparison. Two stops at
  // the same position are refused.
  double previous = -1;
  for (std::size_t stop = 0; stop < 5; ++stop) {
    // The numbers lie flat, five to a stop with the position first: stop 2 has its position at
    // index 10 and its components at 11 to 14.
    const double position = std::stod(numbers[stop * 5]);
    EXPECT_GT(position, previous);
    EXPECT_LE(position, 1.0);
    previous = position;
    for (std::size_t c = 1; c < 5; ++c) {
      const double component = std::stod(numbers[stop * 5 + c]);
      EXPECT_GE(component, 0.0);
      EXPECT_LE(component, 1.0);
    }
  }
  // Index 24 is 4 * 5 + 4, the last component of the last stop.
  EXPECT_EQ(std::stod(numbers[24]), 0.0);
}

TEST(ContentResources, FlareSetsHaveTheirPartsAndRamps) {
  const XmlDocument doc = application().readXml("flaresets.xml");
  ASSERT_EQ(doc.root().name(), "flaresets");
  const std::vector<XmlElement> sets = doc.root().children("fl");
  ASSERT_GE(sets.size(), 1u);

  const std::optional<LocalizedText> firstName = LocalizedText::parse(attr(sets[0], "name"));
  ASSERT_TRUE(firstName.has_value());
  EXPECT_EQ(attr(sets[0], "name"), "/$$$/FlareSet/Name/Pictavo=Pictavo");
  EXPECT_TRUE(firstName->leadingSlash);
  // The group may itself contain a slash: what lies between the "$$$/" marker and the last slash
  // before the key belongs to it.
  EXPECT_EQ(firstName->group, "FlareSet/Name");
  EXPECT_EQ(firstName->key, "Pictavo");
  EXPECT_EQ(firstName->shownText(), "Pictavo");
  EXPECT_EQ(attr(sets[0], "s"), "100");

  // regex_match tests the whole value, so exactly three decimals and at least one digit before the
  // point are needed: "1.000" and "-0.221" pass, "1.0" and ".500" do not.
  const std::regex threeDecimals("-?[0-9]+\\.[0-9]{3}");
  // The form of the parts is checked in every set. Exact counts and numeric bounds apply to the
  // first set alone, hence the tests for s == 0 below.
  for (std::size_t s = 0; s < sets.size(); ++s) {
    SCOPED_TRACE(attr(sets[s], "name"));
    const std::optional<LocalizedText> name = LocalizedText::parse(attr(sets[s], "name"));
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(name->leadingSlash);
    EXPECT_EQ(name->group, "FlareSet/Name");

    std::map<std::string, std::size_t> kinds;
    std::size_t rParts = 0;
    for (const XmlElement& part : sets[s].children("f")) {
      const std::string t = attr(part, "t");
      ++kinds[t];
      std::set<std::string> names;
      for (const auto& [key, value] : part.attributes()) {
        names.insert(key);
        // The part kind, the ramp and the flag are not single numbers and have checks of their
        // own; the remaining attributes must match the three-decimal form.
        if (key != "t" && key != "gr" && key != "ds") {
          EXPECT_TRUE(std::regex_match(value, threeDecimals)) << key << "=" << value;
        }
      }
      if (part.attribute("ds")) {
        EXPECT_EQ(attr(part, "ds"), "true");
      }
      // "ds" is optional for every kind of part. Taking it out here lets the comparisons below
      // demand an exact set of names; erasing an absent name does nothing.
      names.erase("ds");
      if (t == "l") {
        EXPECT_EQ(names, (std::set<std::string>{"t", "ra", "gr"}));
        expectRamp(attr(part, "gr"));
        if (s == 0) {
          EXPECT_EQ(attr(part, "ra"), "1.000");
        }
      } else if (t == "d") {
        EXPECT_EQ(names, (std::set<std::string>{"t", "st", "ra", "gr"}));
        expectRamp(attr(part, "gr"));
        if (s == 0) {
          EXPECT_GE(real(part, "st"), -0.221);
          EXPECT_LE(real(part, "st"), 1.112);
          EXPECT_GE(real(part, "ra"), 0.1);
          EXPECT_LE(real(part, "ra"), 4.433);
        }
      } else if (t == "r") {
        EXPECT_EQ(names, (std::set<std::string>{"t", "ex", "ey", "al", "an"}));
        EXPECT_EQ(attr(part, "an"), "1.000");
        // The counter advances only in the first set, because && skips the right side otherwise.
        // Its old value is compared, so parts 0 to 23 get the bounds check and later ones need
        // only the right form.
        if (s == 0 && rParts++ < 24) {
          for (const char* axis : {"ex", "ey"}) {
            EXPECT_GE(real(part, axis), -8.21);
            EXPECT_LE(real(part, axis), 8.58);
          }
          EXPECT_GE(real(part, "al"), 0.169);
          EXPECT_LE(real(part, "al"), 0.508);
        }
      } else {
        // Records a failure without stopping, so the remaining parts are still checked.
        ADD_FAILURE() << "unknown part kind " << t;
      }
    }
    if (s == 0) {
      // operator[] creates a zero for a kind that did not occur, so a missing kind fails the
      // comparison rather than the lookup.
      EXPECT_EQ(kinds["l"], 1u);
      EXPECT_EQ(kinds["d"], 16u);
      EXPECT_GE(kinds["r"], 24u);
    }
  }
}

TEST(ContentResources, BrushableEffectsAreTheTwelveInOrder) {
  const XmlDocument doc = application().readXml("fxbrushing.xml");
  ASSERT_EQ(doc.root().name(), "fxs");
  struct Effect {
    const char* id;
    const char* key;
    const char* shown;
    const char* icon;
    const char* processor;
    const char* native;
    const char* panel;  // "" where there is none
  };
  const Effect expected[] = {
      {"editSaturation", "Saturation", "Saturation", "saturationPreviewImage",
       "saturationProcessor", "true", "intensityModule"},
      {"dodgeBurn", "DodgeBurn", "Dodge/Burn", "fxDodgeBurnPreviewImage", "dodgeBurnProcessor",
       "true", "shaderIntensityModule"},
      {"tint", "Tint", "Tint", "fxTintImage", "tintProcessor", "true", "intensityModule"},
      {"editColorBalance", "Color Balance", "Color Balance", "colorBalancePreviewImage",
       "colorBalanceProcessor", "true", "intensityModule"},
      {"editContrast", "ContrastBrightness", "Brightness/Contrast", "brightnessPreviewImage",
       "contrastBrightnessProcessor", "true", "intensityModule"},
      {"sharpen", "Sharpen", "Sharpen", "fxSharpenPreviewImage", "sharpenProcessor", "false",
       "intensityModule"},
      {"editTemperature", "Temperature", "Temperature", "temperaturePreviewImage",
       "temperatureProcessor", "true", "intensityModule"},
      {"shadowHilite", "ShadowHilite", "Shadows/Highlights", "shadowHilitePreviewImage",
       "toneCurveProcessor", "true", "intensityModule"},
      {"comicEffect", "Comic", "Comic", "fxComicImage", "comicProcessor", "true", "comicModule"},
      {"blackNWhite", "BlackWhite", "Black & White", "blackNWhitePreviewImage",
       "basicColorProcessor", "false", ""},
      {"curves", "Curves", "Curves", "curvePreviewImage", "curvesProcessor", "false",
       "intensityModule"},
      {"pencilEffect", "Pencil", "Pencil", "fxPencilImage", "pencilProcessor", "true",
       "pencilModule"},
  };
  const std::vector<XmlElement> effects = doc.root().children("fx");
  // Keeps the index into `expected` valid and fixes the number of effects; the rows are then
  // compared by position, so order counts.
  ASSERT_EQ(effects.size(), std::size(expected));
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const Effect& e = expected[i];
    const XmlElement& fx = effects[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(attr(fx, "id"), e.id);
    const std::optional<LocalizedText> name = LocalizedText::parse(attr(fx, "uiname"));
    ASSERT_TRUE(name.has_value());
    // The shown text may contain a slash of its own. "$$$/GxModel/DodgeBurn=Dodge/Burn" must give
    // the group "GxModel", the key "DodgeBurn" and the text "Dodge/Burn", so the slash after "="
    // must not take part in the split.
    EXPECT_EQ(attr(fx, "uiname"), std::string("$$$/GxModel/") + e.key + "=" + e.shown);
    EXPECT_EQ(name->group, "GxModel");
    EXPECT_EQ(name->key, e.key);
    EXPECT_EQ(name->shownText(), e.shown);
    EXPECT_EQ(attr(fx, "icon"), e.icon);
    EXPECT_EQ(attr(fx, "processor"), e.processor);
    EXPECT_EQ(attr(fx, "native"), e.native);
    // The empty fallback makes an absent panel match the "" in the table. The optional attributes
    // below use the same fallback to express that they are not there.
    EXPECT_EQ(fx.attributeOr("panel", ""), e.panel);
    EXPECT_EQ(fx.attributeOr("restartOnStroke", ""),
              std::string(e.id) == "dodgeBurn" ? "true" : "");
    // Of the twelve effects only this one carries "values" and "settings"; for the others both
    // must be absent or empty.
    const bool plainEffect = std::string(e.id) == "blackNWhite";
    EXPECT_EQ(fx.attributeOr("values", ""), plainEffect ? "blackNWhite" : "");
    EXPECT_EQ(fx.attributeOr("settings", ""), plainEffect ? "none" : "");
  }
}

// One gradient stop. `hasColour` says that the attribute exists, while `colour` is filled only
// when it could also be parsed, so a missing colour and an unreadable one can be told apart.
struct Stop {
  double position;
  double alpha;
  std::optional<std::uint32_t> colour;
  bool hasColour;
};

// Gives the stops in document order, which the position checks depend on. A stop without a numeric
// position or alpha makes real() throw, and the exception fails the running test.
std::vector<Stop> stopsOf(const XmlElement& gradient) {
  std::vector<Stop> stops;
  for (const XmlElement& stop : gradient.children("stop")) {
    const std::optional<std::string> colour = stop.attribute("color");
    stops.push_back({real(stop, "position"), real(stop, "alpha"),
                     colour ? ResourceReader::parseRgbColor(*colour) : std::nullopt,
                     colour.has_value()});
  }
  return stops;
}

// Checks the form shared by masks and colour gradients. `coloured` states whether stops must have
// a colour; when it is false a colour attribute is itself a failure.
void expectGradientForm(const XmlElement& gradient, bool coloured) {
  const std::string type = attr(gradient, "type");
  EXPECT_TRUE(type == "linear" || type == "radial") << type;
  for (const char* name : {"startX", "startY", "endX", "endY"}) {
    // The value does not matter here, only that real() finds a number and does not throw.
    EXPECT_NO_THROW(real(gradient, name)) << name;
  }
  const std::string yScale = attr(gradient, "yScale");
  EXPECT_TRUE(yScale == "1" || yScale == "1.333") << yScale;
  double previous = 0;
  for (const Stop& stop : stopsOf(gradient)) {
    // Equal neighbours are allowed, unlike in expectRamp, because two stops at one position form a
    // hard step. Starting from 0 also rules out a negative first position.
    EXPECT_GE(stop.position, previous);
    EXPECT_LE(stop.position, 1.0);
    EXPECT_GE(stop.alpha, 0.0);
    EXPECT_LE(stop.alpha, 1.0);
    EXPECT_EQ(stop.hasColour, coloured);
    if (coloured) {
      EXPECT_TRUE(stop.colour.has_value());
    }
    previous = stop.position;
  }
}

TEST(ContentResources, GradientMasksAreSixOpacityRamps) {
  const XmlDocument doc = application().readXml("gradientmasks.xml");
  ASSERT_EQ(doc.root().name(), "gradients");
  const std::vector<XmlElement> masks = doc.root().children("gradient");
  ASSERT_EQ(masks.size(), 6u);
  std::size_t fromTop = 0, fromLeft = 0, fromCentre = 0;
  for (const XmlElement& mask : masks) {
    expectGradientForm(mask, false);
    const std::vector<Stop> stops = stopsOf(mask);
    // front() and back() on an empty list would be undefined, so this must stop the test before
    // they are used.
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops.front().position, 0.0);
    EXPECT_EQ(stops.front().alpha, 1.0);
    EXPECT_EQ(stops.back().position, 1.0);
    EXPECT_EQ(stops.back().alpha, 0.0);
    const double sx = real(mask, "startX"), sy = real(mask, "startY");
    const double ex = real(mask, "endX"), ey = real(mask, "endY");
    // Sorts the masks by direction. A linear one from (0.5, 0) to (0.5, 1) counts as from the top,
    // one from (0, 0.5) to (1, 0.5) as from the left. A mask that fits no case adds to no counter,
    // and since the expected 3 + 1 + 2 make up all six, one total then falls short.
    if (attr(mask, "type") == "radial") {
      // The condition adds 1 or 0, so a radial mask that starts off centre is not counted.
      fromCentre += sx == 0.5 && sy == 0.5;
    } else if (sy == 0 && sx == ex && ey > 0) {
      ++fromTop;
    } else if (sx == 0 && sy == ey && ex > 0) {
      ++fromLeft;
    }
  }
  EXPECT_EQ(fromTop, 3u);
  EXPECT_EQ(fromLeft, 1u);
  EXPECT_EQ(fromCentre, 2u);
}

TEST(ContentResources, GradientsAreEighteenColourPresets) {
  const XmlDocument doc = application().readXml("gradients.xml");
  ASSERT_EQ(doc.root().name(), "gradients");
  const std::vector<XmlElement> gradients = doc.root().children("gradient");
  ASSERT_EQ(gradients.size(), 18u);
  // Keeps the colours as written, because the spelling is lost once they are parsed and the checks
  // at the end are about spelling.
  std::set<std::string> colourTexts;
  bool spectrum = false;
  std::size_t hardSteps = 0;
  for (const XmlElement& gradient : gradients) {
    expectGradientForm(gradient, true);
    const std::vector<Stop> stops = stopsOf(gradient);
    EXPECT_GE(stops.size(), 2u);
    EXPECT_LE(stops.size(), 7u);
    for (const XmlElement& stop : gradient.children("stop"))
      colourTexts.insert(attr(stop, "color"));
    std::vector<std::uint32_t> colours;
    for (const Stop& stop : stops)
      colours.push_back(stop.colour.value_or(0xdeadbeef));
    // Uses |= so that one matching gradient is enough and later ones cannot reset the result. An
    // unreadable colour was replaced by a value above 0xffffff, which matches none of the seven
    // listed here.
    spectrum |= colours == std::vector<std::uint32_t>{0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                                      0x0000ff, 0xff00ff, 0xff0000};
    for (std::size_t i = 1; i < stops.size(); ++i) {
      // Counts neighbouring stops that both stand at 0.5, where the colour changes at once. Exact
      // comparison works since 0.5 has an exact binary form. The loop starts at 1 so that i - 1 is
      // valid.
      hardSteps += stops[i].position == 0.5 && stops[i - 1].position == 0.5;
    }
  }
  EXPECT_TRUE(spectrum) << "no seven-stop spectrum";
  EXPECT_GE(hardSteps, 3u) << "sky over land and two grey ramps step at mid-height";

  // The colours are written without leading zeros: "0" is black and "ff" pure blue, not white.
  struct Case {
    const char* text;
    std::uint32_t rgb;
  };
  for (const Case& c : {Case{"0", 0x000000}, Case{"ff", 0x0000ff}, Case{"ff00", 0x00ff00},
                        Case{"ffff", 0x00ffff}, Case{"ffffff", 0xffffff}}) {
    SCOPED_TRACE(c.text);
    // Confirms that the shipped file really uses this spelling, so the parsing check after it
    // covers a form that occurs in practice.
    EXPECT_TRUE(colourTexts.count(c.text)) << "not used in the shipped gradients";
    EXPECT_EQ(ResourceReader::parseRgbColor(c.text), c.rgb);
  }
  for (const std::string& text : colourTexts) {
    // A lone "0" is the one text that may start with zero; "00ff00" would fail and has to be
    // written "ff00".
    EXPECT_TRUE(text == "0" || text[0] != '0') << text << " has a leading zero";
  }
}

}  // namespace
}  // namespace dw::shell
