// Builds the host's option records for a require call from names and values.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "plugin/host_api.h"
#include "plugin/options.h"

namespace host {

// A list of OptionNode records that owns its texts. Nodes stay at their addresses while options
// are added.
class OptionList {
 public:
  OptionList() = default;
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;

  OptionList& Number(const std::string& name, double value) { return Add(name, "", value); }
  OptionList& Text(const std::string& name, const std::string& value) {
    return Add(name, value, 0.0);
  }
  OptionNode* First() { return nodes_.empty() ? nullptr : &nodes_.front(); }

 private:
  OptionList& Add(const std::string& name, const std::string& text, double number) {
    texts_.push_back(name);
    const char* namePtr = texts_.back().c_str();
    texts_.push_back(text);
    const char* textPtr = texts_.back().c_str();
    nodes_.push_back({nullptr, namePtr, textPtr, nullptr, number});
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2].next = &nodes_.back();
    return *this;
  }

  std::deque<OptionNode> nodes_;
  std::deque<std::string> texts_;
};

// A require tag list with one tag 2 item per option list.
inline std::vector<TagItem> RequireTags(const std::vector<OptionList*>& lists) {
  std::vector<TagItem> tags;
  for (OptionList* list : lists)
    tags.push_back({kRequireTagOptions, reinterpret_cast<uintptr_t>(list->First())});
  tags.push_back({0, 0});
  return tags;
}

}  // namespace host
