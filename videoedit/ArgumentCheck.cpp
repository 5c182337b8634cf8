/*
 * Validates an automation call before a member runs it. It checks the call kind first, then the
 * argument count, then each argument's type in order, and throws an AutomationError naming the
 * member at the first mismatch.
 */
#include "ArgumentCheck.h"

#include <string>

namespace videoedit {

void checkCall(const char* member, fw::InvokeKind kind, fw::InvokeKind expected, const fw::VariantList& args,
               std::initializer_list<fw::VarType> types) {
    const std::string name = member;
    if (kind != expected)
        throw fw::AutomationError(name + " is a " + fw::invokeKindName(expected) + ", not a " +
                                  fw::invokeKindName(kind));
    // The count is compared before the types, so args[i] in the loop below never reads past the
    // end.
    if (args.size() != types.size())
        throw fw::AutomationError(name + " takes " + std::to_string(types.size()) + " argument(s), got " +
                                  std::to_string(args.size()));
    size_t i = 0;
    for (fw::VarType type : types) {
        if (args[i].type() != type)
            throw fw::AutomationError(name + ": argument " + std::to_string(i + 1) + " must be " +
                                      fw::varTypeName(type) + ", got " + args[i].describe());
        ++i;
    }
}

}  // namespace videoedit
