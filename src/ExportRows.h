// The rows of the export list: plain records in contiguous storage behind a
// table model, so that a million rows cost no widget or object each.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Lower-cases the letters A to Z only; every other byte stays as it is.
inline char LowerAZByte(char Byte)
{
    return Byte >= 'A' && Byte <= 'Z' ? static_cast<char>(Byte - 'A' + 'a') : Byte;
}

class TExportRows : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColAddress = 0, ColIndex = 1, ColName = 2, ColumnCount = 3 };

    explicit TExportRows(QObject* Parent = nullptr);

    // Appends a row; the view hears of it at the next Publish().
    void Append(std::string_view Name, std::int32_t Index, std::uint32_t Address);
    // Tells the view of the rows appended since the last call.
    void Publish();
    void Clear();

    // The row's fields as the reader gave them.
    std::size_t Count() const { return FRows.size(); }
    std::string_view Name(std::size_t Row) const { return {FRows[Row].Name, FRows[Row].NameLength}; }
    std::int32_t Index(std::size_t Row) const { return FRows[Row].Index; }
    std::uint32_t Address(std::size_t Row) const { return FRows[Row].Address; }

    // The first row from From on whose name, lower-cased A to Z, holds
    // Needle (lower-cased already); -1 if none.
    long long FindLowered(std::string_view Needle, std::size_t From) const;

    // Texts as the list shows them.
    static QString AddressText(std::uint32_t Address);
    static QString NameText(std::string_view Name);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    struct TRow {
        const char* Name;
        std::uint32_t NameLength;
        std::uint32_t Address;
        std::int32_t Index;
    };

    const char* StoreName(std::string_view Name);

    // Name bytes, each name followed by a NUL, in blocks that never move once
    // written; beside each, the same bytes lower-cased A to Z at the same
    // offsets, so that a search runs over whole blocks at once. A text
    // without NUL cannot match across two names.
    struct TNameBlock {
        std::unique_ptr<char[]> Bytes;
        std::unique_ptr<char[]> Lowered;
        std::size_t Size = 0;
        std::size_t Used = 0;
        std::size_t FirstRow = 0;
    };

    std::vector<TRow> FRows;
    std::size_t FPublished = 0;
    std::vector<TNameBlock> FBlocks;
};
