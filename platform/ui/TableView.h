#pragma once
// A table of rows and columns drawn by the layer (put it in a ScrollView as the document view):
// the data source answers the number of rows and each cell's text or image; a press selects a
// row and sends the action, a double click sends the double action. Subclasses may draw the
// selection their own way (highlightSelectionInClipRect).
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Image;
class TableView;

struct TableCellValue {
    std::string text;
    std::shared_ptr<Image> image; // drawn centred when set
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView& table) = 0;
    virtual TableCellValue objectValue(TableView& table, const std::string& columnIdentifier, int row) = 0;
};

class TableView : public Control {
public:
    struct Column {
        std::string identifier;
        std::string title;
        double width;
    };
    explicit TableView(const Rect& frame = {});

    void setDataSource(TableViewDataSource* source) { source_ = source; reloadData(); } // not owned
    void addTableColumn(Column column);
    const std::vector<Column>& tableColumns() const { return columns_; }
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    int numberOfRows() const { return rows_; }
    // Asks the data source again and sizes the view to its rows (at least the enclosing clip height).
    void reloadData();
    int selectedRow() const { return selected_; } // -1 when none
    void selectRow(int row);
    int clickedRow() const { return clicked_; }
    int rowAtPoint(Point p) const;
    Rect rectOfRow(int row) const;
    void setDoubleAction(Action a) { doubleAction_ = std::move(a); }
    void setBackgroundColor(const Color& c) { background_ = c; setNeedsDisplay(true); }

    virtual void highlightSelectionInClipRect(const Rect& clip);
    virtual void drawRow(int row, const Rect& clip);
    void drawRect(const Rect& dirty) override;
    void mouseDown(const Event& e) override;
    void mouseDragged(const Event&) override {}
    void mouseUp(const Event&) override {}

private:
    TableViewDataSource* source_ = nullptr;
    std::vector<Column> columns_;
    double rowHeight_ = 17;
    int rows_ = 0;
    int selected_ = -1;
    int clicked_ = -1;
    Action doubleAction_;
    Color background_ = Color::clear();
};

} // namespace platform::ui
