#include "command/CompareExports.h"

#include "ExportRows.h"

#include <algorithm>
#include <stdexcept>

TExportWalk TExportSet::Walk()
{
    TExportWalk Walk;
    Walk.Unnamed = true;
    Walk.Forwarders = true;
    return Walk;
}

std::uint64_t TExportSet::Keep(std::string_view Text)
{
    if (Text.size() > FMostBytes - FArena.size())
        throw std::length_error("its names add up to more than the file: a crafted table");
    const std::uint64_t At = FArena.size();
    FArena.append(Text);
    return At;
}

bool TExportSet::Export(const TExportEntry& Entry)
{
    TEntry Kept{};
    Kept.Ordinal = static_cast<std::uint32_t>(Entry.Index);
    Kept.NameSize = static_cast<std::uint32_t>(Entry.Name.size());
    Kept.Name = Keep(Entry.Name);
    Kept.ForwarderSize = static_cast<std::uint32_t>(Entry.Forwarder.size());
    Kept.Forwarder = Keep(Entry.Forwarder);
    (Entry.Named ? FNamed : FUnnamed).push_back(Kept);
    FOrdinals.push_back(Kept.Ordinal);
    return true;
}

void TExportSet::Sort()
{
    const auto ByName = [this](const TEntry& A, const TEntry& B) { return NameOf(A) < NameOf(B); };
    // A linker sorts the name table so that the loader can search it:
    // then there is nothing to do.
    if (!std::is_sorted(FNamed.begin(), FNamed.end(), ByName))
        std::stable_sort(FNamed.begin(), FNamed.end(), ByName);
    FNamed.erase(std::unique(FNamed.begin(), FNamed.end(),
                             [this](const TEntry& A, const TEntry& B) { return NameOf(A) == NameOf(B); }),
                 FNamed.end());
    // The address table gives ordinal-only exports in ordinal order.
    std::sort(FOrdinals.begin(), FOrdinals.end());
    FOrdinals.erase(std::unique(FOrdinals.begin(), FOrdinals.end()), FOrdinals.end());
}

namespace {

class TDiffWriter {
public:
    TDiffWriter(TOutput& Output, bool Raw) : FOutput(Output), FRaw(Raw) {}

    // Kind TAB Name TAB First [TAB Second]
    void Line(std::string_view Kind, std::string_view Name, std::string_view First, std::string_view Second,
              bool WithSecond)
    {
        if (!FWritten)
            return;
        const TRowText NameText(Name, FRaw);
        const TRowText FirstText(First, FRaw);
        const TRowText SecondText(Second, FRaw);
        char* Out = FOutput.Room(Kind.size() + NameText.Size + FirstText.Size + SecondText.Size + 4);
        if (!Out) {
            FWritten = false;
            return;
        }
        Out = Put(Out, Kind);
        *Out++ = '\t';
        Out = NameText.PutAt(Out);
        *Out++ = '\t';
        Out = FirstText.PutAt(Out);
        if (WithSecond) {
            *Out++ = '\t';
            Out = SecondText.PutAt(Out);
        }
        *Out++ = '\n';
        FWritten = FOutput.Commit(Out);
    }

    bool Written() const { return FWritten; }

private:
    TOutput& FOutput;
    bool FRaw;
    bool FWritten = true;
};

std::string OrdinalText(std::uint32_t Ordinal)
{
    return IndexText(static_cast<std::int32_t>(Ordinal));
}

} // namespace

bool CompareExports(const TExportSet& Old, const TExportSet& New, bool Raw, TOutput& Output, bool& Written)
{
    TDiffWriter Diff(Output, Raw);
    bool Kept = true;
    const auto& OldNamed = Old.Named();
    const auto& NewNamed = New.Named();
    std::size_t I = 0;
    std::size_t J = 0;
    while (I < OldNamed.size() || J < NewNamed.size()) {
        const int Order = I == OldNamed.size()   ? 1
                          : J == NewNamed.size() ? -1
                                                 : Old.NameOf(OldNamed[I]).compare(New.NameOf(NewNamed[J]));
        if (Order < 0) {
            const auto& Entry = OldNamed[I++];
            Diff.Line("removed", Old.NameOf(Entry), OrdinalText(Entry.Ordinal), {}, false);
            Kept = false;
        } else if (Order > 0) {
            const auto& Entry = NewNamed[J++];
            Diff.Line("added", New.NameOf(Entry), OrdinalText(Entry.Ordinal), {}, false);
        } else {
            const auto& Was = OldNamed[I++];
            const auto& Is = NewNamed[J++];
            if (Was.Ordinal != Is.Ordinal) {
                Diff.Line("ordinal", Old.NameOf(Was), OrdinalText(Was.Ordinal), OrdinalText(Is.Ordinal), true);
                Kept = false;
            }
            if (Old.ForwarderOf(Was) != New.ForwarderOf(Is))
                Diff.Line("forwarder", Old.NameOf(Was), Old.ForwarderOf(Was), New.ForwarderOf(Is), true);
        }
    }
    // Ordinal-only exports are imported by their ordinal: it stays offered
    // while the new build has any export there.
    const auto Offers = [](const TExportSet& Set, std::uint32_t Ordinal) {
        return std::binary_search(Set.Ordinals().begin(), Set.Ordinals().end(), Ordinal);
    };
    for (const auto& Entry : Old.Unnamed())
        if (!Offers(New, Entry.Ordinal)) {
            Diff.Line("removed", {}, OrdinalText(Entry.Ordinal), {}, false);
            Kept = false;
        }
    for (const auto& Entry : New.Unnamed())
        if (!Offers(Old, Entry.Ordinal))
            Diff.Line("added", {}, OrdinalText(Entry.Ordinal), {}, false);
    Written = Diff.Written();
    return Kept;
}
