// The dialogue of loads that nobody watches.
#include "data/LoadResult.h"

namespace {

class UnattendedLoad final : public LoadDialogue
{
public:
    void note(const QString &, MsgKind) override { }
    bool askYesNo(const QString &) override { return false; }
    void beep() override { }
};

} // namespace

LoadDialogue &unattendedLoad()
{
    static UnattendedLoad dialogue;
    return dialogue;
}
