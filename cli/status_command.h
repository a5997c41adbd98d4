#pragma once
// `velmora status [--json]`: whether the clock is slipped, the present and
// the real time, who holds the slip, the sync then and now, the record, and
// what answers (cli/status_report.h says how it is written). It takes no
// lock and makes no directory: it only reads, so that it can be asked at
// any moment, from anywhere, without getting in a slip's way.

namespace velmora {

int RunStatus(bool json);

}  // namespace velmora
