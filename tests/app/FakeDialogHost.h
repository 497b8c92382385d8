// A window and view that record what the controller asks of them, for the
// controller and start-up tests.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/HtmlView.h"
#include "platform/Utf.h"
#include "tests/support/U8.h"

using tests::U8;

// Calls in the order they happened; workers add to it too.
class Recorder {
public:
  // Locked, since the controller's workers record calls from their own threads.
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  // Returns the calls and clears the list, so each check sees only what happened since the last
  // Take.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_calls, {});
  }

private:
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

class FakeView : public platform::IHtmlView {
public:
  explicit FakeView(Recorder& calls) : m_calls(calls) {}

  // The call is recorded before the hook runs, so anything the hook causes is listed after it.
  void LoadPage(int page) override {
    m_calls.Add("LoadPage " + std::to_string(page));
    if (onLoadPage)
      onLoadPage(page);
  }
  void SetElementText(const std::u16string& id, const std::u16string& text) override {
    m_calls.Add("Text " + U8(id) + "=" + U8(text));
  }
  std::u16string GetElementValue(const std::u16string& id) override {
    m_calls.Add("Get " + U8(id));
    // An id missing from values reads as an empty string.
    auto it = values.find(id);
    return it == values.end() ? std::u16string() : it->second;
  }
  void SetInputValue(const std::u16string& id, const std::u16string& text) override {
    m_calls.Add("Value " + U8(id) + "=" + U8(text));
  }
  void FocusElement(const std::u16string& id) override { m_calls.Add("Focus " + U8(id)); }
  void Reload() override { m_calls.Add("Reload"); }

  std::map<std::u16string, std::u16string> values;  // what the inputs hold
  std::function<void(int)> onLoadPage;

private:
  // A reference: the Recorder must outlive the view.
  Recorder& m_calls;
};

class FakeHost : public platform::IDialogHost {
public:
  FakeHost(Recorder& calls, FakeView& view) : m_calls(calls), m_view(view) {}

  platform::IHtmlView& View() override { return m_view; }
  void SetTitle(const std::u16string& title) override { m_calls.Add("Title " + U8(title)); }
  void SetIcons() override { m_calls.Add("Icons"); }
  void AppendSystemMenuItem(unsigned int id, const std::u16string& text) override {
    m_calls.Add("Menu " + std::to_string(id) + " " + U8(text));
  }
  // A success reads "Notice ...", a warning "Message ...".
  void ShowMessageBox(const std::u16string& text, platform::MessageKind kind) override {
    // Any kind other than Information reads "Message".
    m_calls.Add((kind == platform::MessageKind::Information ? "Notice " : "Message ") + U8(text));
    if (onMessageBox)
      onMessageBox(text);
  }
  void SetOkText(const std::u16string& text) override { m_calls.Add("OkText " + U8(text)); }
  // "Question TEXT [YES|CANCEL]", answered with questionAnswer.
  bool ShowQuestionBox(const std::u16string& text, const std::u16string& yesText,
                       const std::u16string& cancelText) override {
    m_calls.Add("Question " + U8(text) + " [" + U8(yesText) + "|" + U8(cancelText) + "]");
    // questionAnswer starts false, so a test that does not set it answers every question with the
    // cancel choice.
    return questionAnswer;
  }
  void ShowAboutBox() override { m_calls.Add("About"); }
  void OpenUrl(const std::u16string& url) override { m_calls.Add("Open " + U8(url)); }
  // Returns at once, so a test drives the dialog's events inside onRunModal; the result is always
  // 0.
  int RunModal(platform::IDialogHostEvents& events, platform::IHtmlViewEvents& viewEvents) override {
    m_calls.Add("RunModal");
    if (onRunModal)
      onRunModal(events, viewEvents);
    return 0;
  }

  std::function<void(const std::u16string&)> onMessageBox;
  bool questionAnswer = false;
  std::function<void(platform::IDialogHostEvents&, platform::IHtmlViewEvents&)> onRunModal;

private:
  Recorder& m_calls;
  FakeView& m_view;
};
