// A parsed document held natively, so that a document that runs no script is read without the
// script engine: where its texts are, and its values built again elsewhere.
#include "script/json_tree.h"

#include "script/json_tree_p.h"

namespace trelvano {

using json_tree_private::TextIn;

std::string_view JsonTree::TextAt(std::uint32_t first, std::uint32_t size) const {
    return TextIn(json_, unescaped_, first, size);
}

std::string_view JsonTree::TextOf(const Node& node) const {
    return TextAt(node.first, node.size);
}

void JsonTree::Replay(JsonValueBuilder& builder) const {
    ReplayNode(root_, builder);
}

// Recursion stays within the reader's few hundred levels.
void JsonTree::ReplayNode(std::uint32_t index, JsonValueBuilder& builder) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case Kind::Null:
            builder.PushNull();
            return;
        case Kind::False:
        case Kind::True:
            builder.PushBoolean(node.kind == Kind::True);
            return;
        case Kind::Number:
            builder.PushNumber(node.number);
            return;
        case Kind::EngineNumber:
        case Kind::String: {
            const std::string_view text = TextOf(node);
            node.kind == Kind::String ? builder.PushString(text.data(), text.size())
                                      : builder.PushNumberText(text.data(), text.size());
            return;
        }
        case Kind::Object:
        case Kind::Array:
            break;
    }
    node.kind == Kind::Object ? builder.PushObject() : builder.PushArray();
    for (std::uint32_t i = 0; i < node.size; ++i) {
        const Member& member = members_[node.first + i];
        if (node.kind == Kind::Object) {
            const std::string_view key = TextAt(member.keyFirst, member.keySize);
            builder.PushString(key.data(), key.size());
            ReplayNode(member.node, builder);
            builder.SetMember();
        } else {
            ReplayNode(member.node, builder);
            builder.SetElement(i);
        }
    }
}

}  // namespace trelvano
