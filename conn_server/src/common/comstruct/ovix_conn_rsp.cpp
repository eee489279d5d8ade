/*
 * Moves the answer to a connect request between its fields and JSON. The pairing part is nested:
 * it is handed to TavoPairInfo, which reads and writes its own object. The command text is written
 * but not read back, since the constructor has already set it.
 */
#include "common/comstruct/ovix_conn_rsp.h"

#include "common/comstruct/json_fields.h"

namespace ovix_conn {

void OvixConnRsp::decode(const Json::Value& value) {
  JsonFields f(value);
  f.need("code", code);
  f.need("seq", seq);
  f.need("seed", seed);
  f.need("token", token);
  f.need("keepalive_interval", keepaliveInterval);
  f.need("keepalive_probes", keepaliveProbes);
  f.need("receiver_version", receiverVersion);
  f.need("receiver_model", receiverModel);
  f.opt("remote_ft", remoteFt);
  // Depends on f.ok() after the reads above, so the order matters. A non-null pair means the
  // member was present, not that all its parts were found.
  if (f.ok() && f.present("pair")) {
    pair = std::make_unique<TavoPairInfo>();
    pair->decode(value["pair"]);
  }
  f.opt("tavo_firm_ver", tavoFirmVer);
  f.opt("tavo_soft_ver", tavoSoftVer);
  f.opt("file_md5", fileMd5);
  f.opt("file_url", fileUrl);
  f.opt("box_name", boxName, std::string());
  f.opt("tavo_model", tavoModel, 1);
}

void OvixConnRsp::toJson(Json::Value& object) const {
  object["cmd"] = cmd;
  object["code"] = code;
  object["seq"] = seq;
  object["seed"] = seed;
  object["token"] = token;
  object["keepalive_interval"] = keepaliveInterval;
  object["keepalive_probes"] = keepaliveProbes;
  object["receiver_version"] = receiverVersion;
  object["receiver_model"] = receiverModel;
  object["remote_ft"] = remoteFt;
  object["box_name"] = boxName;
  // With 0 the key is missing altogether, while remote_ft and the update texts are written even
  // when 0 or empty.
  if (tavoModel != 0) object["tavo_model"] = tavoModel;
  if (pair) {
    Json::Value p(Json::objectValue);
    pair->encode(p);
    object["pair"] = p;
  }
  object["tavo_firm_ver"] = tavoFirmVer;
  object["tavo_soft_ver"] = tavoSoftVer;
  object["file_md5"] = fileMd5;
  object["file_url"] = fileUrl;
}

}  // namespace ovix_conn
