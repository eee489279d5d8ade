#pragma once
// Update packages offered to dongles, one per hardware model, in the order the host gave them.
#include <string>
#include <vector>

#include "ovix_conn_server.h"

namespace ovix_conn {

struct OvixConnUpdatePackRecord {
  int tavoModel = 0;
  std::string fileUrl;
  std::string fileMd5;
  std::string tavoFirmVer;
  std::string tavoSoftVer;
};

class OvixConnUpdatePackList {
 public:
  // Adds without looking for a record of the same model (start-up).
  void Append(const OvixConnUpdatePackInfo& info);
  // The first record of the model gets the new texts in place; without one a record is appended.
  void UpdatePackRecord(const std::string& firmVer, const std::string& softVer, const std::string& fileUrl,
                        const std::string& fileMd5, int model);
  // The first record of the model, or null.
  const OvixConnUpdatePackRecord* Find(int model) const;
  void Clear() { records_.clear(); }
  const std::vector<OvixConnUpdatePackRecord>& records() const { return records_; }

 private:
  std::vector<OvixConnUpdatePackRecord> records_;
};

}  // namespace ovix_conn
