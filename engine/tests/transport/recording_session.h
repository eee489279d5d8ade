#pragma once
// A transport test's session: it keeps the texts and the session closes its base hands it.
#include <string>
#include <vector>

namespace transport_test {

template <class Base>
class RecordingSession : public Base {
 public:
  using Base::Base;

  int onOvixCast2Message(const std::string& text) override {
    texts.push_back(text);
    return 0;
  }
  int onSessionClose(int reason) override {
    sessionCloses.push_back(reason);
    return 0;
  }

  std::vector<std::string> texts;
  std::vector<int> sessionCloses;
};

}  // namespace transport_test
