// The native document tree read from JSON text: the reader's events built into nodes, with
// repeated keys found through a key index once an object has many.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "script/json_tree.h"
#include "script/json_tree_p.h"

namespace trelvano {

using json_tree_private::kKeysComparedInTurn;
using json_tree_private::TextIn;

// Builds the nodes from the reader's events. Members of an open container wait in `pending_`
// and move to the tree's list, one run per container, when the container is complete.
class JsonTreeBuilder final : public JsonValueBuilder {
  public:
    JsonTreeBuilder(JsonTree& tree, std::string_view json) : tree_(tree), json_(json) {}

    void PushObject() override { Open(JsonTree::Kind::Object); }
    void PushArray() override { Open(JsonTree::Kind::Array); }
    void PushString(const char* text, std::size_t size) override {
        PushText(JsonTree::Kind::String, text, size);
    }
    void PushNumber(double value) override { Push({JsonTree::Kind::Number, 0, 0, value}); }
    void PushNumberText(const char* text, std::size_t size) override {
        PushText(JsonTree::Kind::EngineNumber, text, size);
    }
    void PushBoolean(bool value) override {
        Push({value ? JsonTree::Kind::True : JsonTree::Kind::False, 0, 0, 0});
    }
    void PushNull() override { Push({JsonTree::Kind::Null, 0, 0, 0}); }

    // A key met again keeps its place and takes the new value, as in the engine.
    void SetMember() override {
        const std::uint32_t value = Pop();
        const JsonTree::Node key = tree_.nodes_[Pop()];
        Complete(value);
        const std::size_t earlier = PendingMemberNamed(TextAt(key.first, key.size));
        if (earlier < pending_.size()) {
            pending_[earlier].node = value;
            return;
        }
        pending_.push_back({key.first, key.size, value});
    }
    void SetElement(std::uint32_t /*index*/) override {
        const std::uint32_t value = Pop();
        Complete(value);
        pending_.push_back({0, 0, value});
    }

    // The root, complete.
    std::uint32_t Finish() {
        const std::uint32_t root = Pop();
        Complete(root);
        return root;
    }

  private:
    struct OpenContainer {
        std::uint32_t node;
        std::size_t pendingStart;
        bool indexed;  // its keys are in the last of `indexes_`
    };

    void Push(const JsonTree::Node& node) {
        stack_.push_back(static_cast<std::uint32_t>(tree_.nodes_.size()));
        tree_.nodes_.push_back(node);
    }
    // A text of the JSON itself stays there; an unescaped one (in the reader's scratch) is
    // kept past the JSON's end.
    void PushText(JsonTree::Kind kind, const char* text, std::size_t size) {
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        const auto start = reinterpret_cast<std::uintptr_t>(json_.data());
        std::size_t first = at - start;
        if (at < start || at > start + json_.size()) {
            first = json_.size() + tree_.unescaped_.size();
            tree_.unescaped_.append(text, size);
        }
        Push({kind, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(size), 0});
    }
    std::string_view TextAt(std::uint32_t first, std::uint32_t size) const {
        return TextIn(json_, tree_.unescaped_, first, size);
    }
    void Open(JsonTree::Kind kind) {
        open_.push_back({static_cast<std::uint32_t>(tree_.nodes_.size()), pending_.size(), false});
        Push({kind, 0, 0, 0});
    }
    std::uint32_t Pop() {
        const std::uint32_t node = stack_.back();
        stack_.pop_back();
        return node;
    }
    // A container that is the value being set is complete: its members take their final place.
    void Complete(std::uint32_t node) {
        if (open_.empty() || open_.back().node != node) {
            return;
        }
        const std::size_t start = open_.back().pendingStart;
        JsonTree::Node& container = tree_.nodes_[node];
        container.first = static_cast<std::uint32_t>(tree_.members_.size());
        container.size = static_cast<std::uint32_t>(pending_.size() - start);
        tree_.members_.insert(tree_.members_.end(),
                              pending_.begin() + static_cast<std::ptrdiff_t>(start),
                              pending_.end());
        pending_.resize(start);
        if (open_.back().indexed) {
            // The tree keeps the index, so that a read finds a member of it in a few steps.
            tree_.keyProbes_ += indexes_.back().Probes();
            tree_.indexes_.emplace(node,
                                   JsonTree::IndexedObject{std::move(indexes_.back()), start});
            indexes_.pop_back();
        }
        open_.pop_back();
    }
    // The position among the pending members of the innermost open object of the one named
    // `name`; the end of the pending members, which the new member then takes, when none is.
    std::size_t PendingMemberNamed(std::string_view name) {
        OpenContainer& object = open_.back();
        const std::size_t next = pending_.size();
        const auto keyAt = [this](std::size_t i) {
            return TextAt(pending_[i].keyFirst, pending_[i].keySize);
        };
        if (object.indexed) {
            return indexes_.back().FindOrAdd(name, next, keyAt);
        }
        for (std::size_t i = object.pendingStart; i < next; ++i) {
            if (keyAt(i) == name) {
                return i;
            }
        }
        if (next - object.pendingStart >= kKeysComparedInTurn) {
            KeyIndex& index = indexes_.emplace_back();
            for (std::size_t i = object.pendingStart; i < next; ++i) {
                index.FindOrAdd(keyAt(i), i, keyAt);
            }
            index.FindOrAdd(name, next, keyAt);
            object.indexed = true;
        }
        return next;
    }

    JsonTree& tree_;
    std::string_view json_;
    std::vector<std::uint32_t> stack_;
    std::vector<OpenContainer> open_;
    std::vector<JsonTree::Member> pending_;
    std::vector<KeyIndex> indexes_;
};

std::optional<JsonTree> JsonTree::Read(std::string& utf8Json) {
    if (utf8Json.size() >= 0xFFFFFFFFu / 2) {
        return std::nullopt;  // beyond what the tree's offsets count
    }
    JsonTree tree;
    // Unescaped texts are shorter than the JSON that holds them; the scratch is written only
    // where escapes are met.
    const std::unique_ptr<char[]> scratch(new char[utf8Json.size() + 1]);
    JsonTreeBuilder builder(tree, utf8Json);
    if (!ReadCommonJson(utf8Json, scratch.get(), builder)) {
        return std::nullopt;
    }
    tree.root_ = builder.Finish();
    tree.json_ = std::move(utf8Json);  // the offsets count from its start, wherever it lives
    return tree;
}

}  // namespace trelvano
