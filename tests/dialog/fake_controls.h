// A front end in memory: every control call lands in a table by control id, boxes are
// recorded, questions answered as told, and posted tasks wait until the test runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/dialog_controls.h"
#include "res/resource_ids.h"

namespace tarvix::dialog::testing {

// A control of the main window's template.
constexpr ControlId Main(int control) {
  return {res::kMainTemplate, control};
}

struct FakeControl {
  std::string text;
  std::vector<std::string> entries;
  int selection = -1;
  bool enabled = true;
  bool visible = true;
  ValueLook look = ValueLook::kEmpty;
  FontSpec font{0, 0, 0, ""};
};

struct Box {
  std::string text;
  std::string caption;
  bool operator==(const Box&) const = default;
};

class FakeControls final : public DialogControls {
 public:
  FakeControl& operator[](ControlId id) { return controls_[{id.dialog, id.control}]; }
  // Every control a call has reached, with its id.
  template <typename Visit>
  void ForEachControl(Visit visit) const {
    for (const auto& [key, control] : controls_) visit(ControlId{key.first, key.second}, control);
  }

  std::string GetText(ControlId id) override { return (*this)[id].text; }
  void SetText(ControlId id, std::string_view text) override { (*this)[id].text = text; }
  void AddEntry(ControlId id, std::string_view text) override {
    (*this)[id].entries.emplace_back(text);
  }
  int EntryCount(ControlId id) override { return static_cast<int>((*this)[id].entries.size()); }
  std::string EntryText(ControlId id, int index) override {
    return (*this)[id].entries.at(static_cast<std::size_t>(index));
  }
  int GetSelection(ControlId id) override { return (*this)[id].selection; }
  void SetSelection(ControlId id, int index) override {
    FakeControl& control = (*this)[id];
    control.selection = index;
    // A combo box shows its chosen entry.
    if (index >= 0 && index < static_cast<int>(control.entries.size())) {
      control.text = control.entries[static_cast<std::size_t>(index)];
    }
  }
  void Enable(ControlId id, bool enabled) override { (*this)[id].enabled = enabled; }
  void Show(ControlId id, bool visible) override { (*this)[id].visible = visible; }
  void ShowDialog(int dialog, bool visible) override { dialogsShown[dialog] = visible; }
  void SetLook(ControlId id, ValueLook look) override { (*this)[id].look = look; }
  void SetFont(ControlId id, const FontSpec& wanted) override { (*this)[id].font = wanted; }
  void SetShortcut(ControlId button, std::string_view key) override {
    shortcuts[std::string(key)] = button;
  }
  void MarkTab(ControlId /*id*/, int index, bool marked) override {
    tabMarks[index] = marked;
    ++tabMarkCalls;
  }
  void SetupChart(ControlId /*id*/, const ChartStyle& style) override {
    chart = style;
    ++chartStylings;
  }
  void ShowPoints(ControlId /*id*/, const TrendPoints& shown) override {
    points = shown;
    ++pointHandOvers;
  }
  void ShowControlChart(ControlId id, const ControlChart& chart) override {
    controlCharts[{id.dialog, id.control}] = chart;
  }
  void SetIcon(int id) override { icon = id; }
  void AppendSystemMenuItem(int command, std::string_view text) override {
    menu.emplace_back(command, std::string(text));
  }
  void MessageBox(std::string_view text, std::string_view caption) override {
    messages.push_back({std::string(text), std::string(caption)});
  }
  bool AskYesNo(std::string_view text, std::string_view caption) override {
    questions.push_back({std::string(text), std::string(caption)});
    return answer;
  }
  // `opened` runs, then the test's `whileModal` (the operator at the dialog); the result is
  // EndModal's, else what `whileModal` returned, else Cancel.
  int RunModal(int dialog, const std::function<void()>& opened) override {
    modals.push_back(dialog);
    modalEnd.reset();
    if (opened) opened();
    const int result = whileModal ? whileModal(dialog) : dialog::kCancelResult;
    return modalEnd.value_or(result);
  }
  void EndModal(int dialog, int result) override {
    endedModals.emplace_back(dialog, result);
    modalEnd = result;
  }
  std::optional<std::string> ChooseFile(FileChoice choice, std::string_view caption,
                                        std::string_view extension,
                                        std::string_view suggested) override {
    fileChoices.push_back(
        {choice, std::string(caption), std::string(extension), std::string(suggested)});
    return chosenFile;
  }
  std::optional<std::string> ChooseFolder(std::string_view caption,
                                          std::string_view start) override {
    folderChoices.emplace_back(std::string(caption), std::string(start));
    return chosenFolder;
  }
  void EndDialog(int result) override { ended = result; }
  void SetWaitCursor(bool wait) override { waitCursor = wait; }
  std::vector<std::string> SerialPortNames() override { return serialPorts; }
  void Post(std::function<void()> task) override {
    {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(task));
    }
    postedChanged_.notify_all();
  }
  void PostponeStatusTimer() override { ++statusTimerPostponed; }
  // Blocks until a task is posted or `limit` has passed; true when one waits to run.
  bool WaitPosted(std::chrono::milliseconds limit) {
    std::unique_lock lock(postedMutex_);
    return postedChanged_.wait_for(lock, limit, [this] { return !posted_.empty(); });
  }

  // Runs what was posted so far, as the UI thread would; the count.
  int RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(postedMutex_);
      std::swap(tasks, posted_);
    }
    for (auto& task : tasks) task();
    return static_cast<int>(tasks.size());
  }

  std::map<int, bool> dialogsShown;
  std::map<std::string, ControlId> shortcuts;  // key: the button it presses
  std::map<int, bool> tabMarks;                // by tab; a tab never marked is absent
  int tabMarkCalls = 0;
  int statusTimerPostponed = 0;
  ChartStyle chart{};
  int chartStylings = 0;
  TrendPoints points{};
  int pointHandOvers = 0;
  int icon = 0;
  std::vector<std::pair<int, std::string>> menu;
  std::vector<Box> messages;
  std::vector<Box> questions;
  bool answer = true;
  std::vector<int> modals;
  std::function<int(int dialog)> whileModal;
  std::optional<int> modalEnd;
  std::vector<std::pair<int, int>> endedModals;  // (dialog, result)
  struct FileChoiceCall {
    FileChoice choice;
    std::string caption, extension, suggested;
  };
  std::vector<FileChoiceCall> fileChoices;
  std::optional<std::string> chosenFile;  // what the operator picks; none: cancelled
  std::vector<std::pair<std::string, std::string>> folderChoices;  // (caption, start)
  std::optional<std::string> chosenFolder;
  std::map<std::pair<int, int>, ControlChart> controlCharts;
  int ended = 0;
  bool waitCursor = false;
  std::vector<std::string> serialPorts;

 private:
  std::map<std::pair<int, int>, FakeControl> controls_;
  std::mutex postedMutex_;
  std::condition_variable postedChanged_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace tarvix::dialog::testing
