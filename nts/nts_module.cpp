// The NTS module's one export: the table of its calls.
#include "nts/nts_api.h"
#include "nts/nts_query.h"

namespace {

void Query(const ZvNtsQueryIn* in, ZvNtsQueryOut* out) { zv::nts::Query(*in, out); }
void Prepare(const ZvNtsQueryIn* in) { zv::nts::Prepare(*in); }
void Cancel() { zv::nts::CancelPrepared(); }

const ZvNtsApi kApi = {ZV_NTS_API_VERSION, Query, Prepare, Cancel};

}  // namespace

extern "C" __declspec(dllexport) const ZvNtsApi* ZvNtsGetApi(int version) {
  return version == ZV_NTS_API_VERSION ? &kApi : nullptr;
}
