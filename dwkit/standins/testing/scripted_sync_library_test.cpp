#include "dwkit/standins/testing/scripted_sync_library.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::standins {
namespace {

TEST(ScriptedSyncLibrary, EmitsEachNoticeAsCodeAndJsonLevel) {
  rt::testing::TestRuntime rt;
  auto library = ScriptedSyncLibrary::install(rt.extensions());
  auto context = rt.extensions().open(SyncLibraryNotices::EXTENSION_ID, "");
  ASSERT_NE(context, nullptr);
  std::vector<std::pair<std::string, std::string>> notices;
  auto listener = rt::makeListener([&](const rt::EventPtr& event) {
    auto status = std::static_pointer_cast<rt::StatusReportEvent>(event);
    notices.emplace_back(status->code(), status->level());
  });
  context->addEventListener(rt::StatusReportEvent::STATUS, listener);

  library->emitJobError(11, "failed", "code 401");
  library->emitJobStarted();
  library->emitJobProgress(50, "Transferring");
  library->emitItemStarted("/a", 5, 1);
  library->emitItemProgress("/a", 3, 9);
  library->emitItemFinished("/b", 5, 1, 0, "");
  library->emitChangedFiles({"/x", "/y"});
  library->emitJobFinished();
  library->emitNotice(9);
  rt.loop().runUntilIdle();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0", R"({"code":11,"message":"failed","errorMessage":"code 401"})"},
      {"1", "{}"},
      {"2", R"({"percentComplete":50,"info":"Transferring"})"},
      {"4", R"({"path":"/a","action":5,"side":1})"},
      {"5", R"({"path":"/a","bytesCompleted":3,"bytesTotal":9})"},
      {"6", R"({"path":"/b","action":5,"side":1,"errorCode":0,"errorMessage":""})"},
      {"7", R"({"paths":["/x","/y"]})"},
      {"3", "{}"},
      {"9", ""},
  };
  EXPECT_EQ(notices, expected);
}

TEST(ScriptedSyncLibrary, ReturnCodesDefaultToOkAndFollowTheScript) {
  rt::testing::TestRuntime rt;
  auto library = ScriptedSyncLibrary::install(rt.extensions());
  auto context = rt.extensions().open(SyncLibraryNotices::EXTENSION_ID, "");
  EXPECT_EQ(context->call("start", {1, "x"}), rt::Value(0));
  EXPECT_EQ(context->call("getReturnCodeText", {1}), rt::Value());
  library->answer("start", 21);
  EXPECT_EQ(context->call("start"), rt::Value(21));
  ASSERT_EQ(library->callsTo("start").size(), 2u);
  EXPECT_EQ(library->callsTo("start")[0].args, (std::vector<rt::Value>{1, "x"}));
}

}  // namespace
}  // namespace dw::standins
