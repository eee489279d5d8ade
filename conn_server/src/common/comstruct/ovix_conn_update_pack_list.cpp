/*
 * Holds the offered update packages in a plain vector that is searched from the front by model.
 * Appending does not check for duplicates, and both updating and finding stop at the first match,
 * so a later record of the same model stays hidden from them.
 */
#include "common/comstruct/ovix_conn_update_pack_list.h"

#include "common/comstruct/field_text.h"

namespace ovix_conn {

void OvixConnUpdatePackList::Append(const OvixConnUpdatePackInfo& info) {
  OvixConnUpdatePackRecord record;
  record.tavoModel = info.tavoModel;
  record.fileUrl = fieldText(info.fileUrl);
  record.fileMd5 = fieldText(info.fileMd5);
  record.tavoFirmVer = fieldText(info.tavoFirmVer);
  record.tavoSoftVer = fieldText(info.tavoSoftVer);
  records_.push_back(std::move(record));
}

void OvixConnUpdatePackList::UpdatePackRecord(const std::string& firmVer, const std::string& softVer,
                                              const std::string& fileUrl, const std::string& fileMd5,
                                              int model) {
  for (auto& record : records_) {
    if (record.tavoModel == model) {
      record.tavoFirmVer = firmVer;
      record.tavoSoftVer = softVer;
      record.fileUrl = fileUrl;
      record.fileMd5 = fileMd5;
      return;
    }
  }
  // The fields follow the struct's order, not the parameter order. Four of them are strings, so a
  // swap would still compile.
  records_.push_back(OvixConnUpdatePackRecord{model, fileUrl, fileMd5, firmVer, softVer});
}

const OvixConnUpdatePackRecord* OvixConnUpdatePackList::Find(int model) const {
  for (const auto& record : records_) {
    // The pointer leads into the vector: adding a record may move the storage and Clear empties
    // it, so don't keep it across either.
    if (record.tavoModel == model) return &record;
  }
  return nullptr;
}

}  // namespace ovix_conn
