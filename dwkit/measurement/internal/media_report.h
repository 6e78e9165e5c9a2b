// The media module's reports: the override table that one media report hands to the tracker's
// `track`, in the page-event form or in the context-data form with its optional mapping onto
// tracker variables and events. Not API.
#pragma once

#include "dwkit/runtime/text/value.h"

namespace dw::measurement {
struct MediaRecord;
}  // namespace dw::measurement

namespace dw::measurement::internal {

// The separator of the page-event value's fields.
inline constexpr const char* MEDIA_FIELD_SEPARATOR = "--**--";

// The report of `record` for an event of `code` (0 for a close or a completion) at `offset`,
// with the variable and event filters chosen by the event processor and the media information
// record `media`. Marks the record's view as reported (`viewTracked`). With `contextForm` the
// context-data form is built and `mapping` (when set) applied to it.
rt::Value buildMediaReport(MediaRecord& record, int code, double offset, const rt::Value& vars,
                           const rt::Value& events, const rt::Value& media, bool contextForm,
                           const rt::Value& mapping);

}  // namespace dw::measurement::internal
