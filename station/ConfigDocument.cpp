/*
 * Opens a backup file as an editable document and sends page edits through an undo stack. open
 * reads and parses the file, and the constructor fills one RadioConfig model per radio number from
 * it. save builds a candidate radio from the page's values, checks the whole station and pushes an
 * EditCommand, whose undo and redo both call apply to write into backup_ and the model. bytes and
 * writeTo decide what reaches disk, and the stack's clean index marks the state that matches the
 * file.
 */
#include "ConfigDocument.h"

#include "IniFile.h"
#include "Sections.h"

#include <QFileInfo>
#include <QUndoCommand>

namespace tq6 {

namespace {

// One edit of a page, named after what it changed: "40M limit, radio 2".
class EditCommand : public QUndoCommand {
public:
    // Both snapshots are whole radios, but undo and redo pass them to apply, which copies only
    // this section (or item), so later edits of other sections survive an undo.
    EditCommand(ConfigDocument& document, int radio, BackupSection section, int item,
                RadioBackup before, RadioBackup after)
        : document_(document), radio_(radio), section_(section), item_(item),
          before_(std::move(before)), after_(std::move(after)) {
        setText(QString::fromStdString(Section(section).editName(item)) +
                QStringLiteral(", radio %1").arg(radio));
    }
    void undo() override { document_.apply(radio_, section_, item_, before_); }
    void redo() override { document_.apply(radio_, section_, item_, after_); }

private:
    ConfigDocument& document_;
    int radio_;
    BackupSection section_;
    int item_;
    RadioBackup before_;
    RadioBackup after_;
};

} // namespace

// A read failure keeps its own reason, while a parse failure is prefixed with the path; the raw
// bytes go along so that an unchanged write gives them back.
DocumentOpening ConfigDocument::open(const QString& path) {
    const FileContents file = ReadWholeFile(path, kMaxBackupFileSize);
    if (!file.ok())
        return {nullptr, file.reason};
    BackupParseResult parsed = BackupFromJson(file.data);
    if (!parsed.backup)
        return {nullptr, path + ": " + QString::fromStdString(parsed.error)};
    return {std::make_unique<ConfigDocument>(std::move(*parsed.backup), file.data, path), {}};
}

// Members start in declaration order, so writtenBytes_ copies `bytes` before openedBytes_ moves
// from it.
ConfigDocument::ConfigDocument(StationBackup backup, QByteArray bytes, QString path,
                               QObject* parent)
    : QObject(parent), backup_(std::move(backup)), written_(backup_), writtenBytes_(bytes),
      opened_(backup_), openedBytes_(std::move(bytes)), path_(std::move(path)) {
    // Every number from 1 to kRadioCount gets a model, owned by this object; only radios the file
    // holds are filled, with cause Read.
    for (int n = 1; n <= kRadioCount; ++n) {
        auto* model = new RadioConfig(n, this);
        if (const RadioBackup* r = held(n))
            for (const SectionRow& section : Sections())
                model->setSection(section.id, *r, ChangeCause::Read);
        models_[static_cast<std::size_t>(n - 1)] = model;
    }
    // Undoing back to the clean index reports the document as unmodified again.
    connect(&undo_, &QUndoStack::cleanChanged, this,
            [this](bool clean) { emit modifiedChanged(!clean); });
}

ConfigDocument::~ConfigDocument() = default;

// Gives the first entry with that number, or null when the file lacks the radio.
RadioBackup* ConfigDocument::held(int radio) {
    for (RadioBackup& r : backup_.radios)
        if (r.radio == radio)
            return &r;
    return nullptr;
}

bool ConfigDocument::holds(int radio) const {
    return std::any_of(backup_.radios.begin(), backup_.radios.end(),
                       [radio](const RadioBackup& r) { return r.radio == radio; });
}

std::vector<int> ConfigDocument::radios() const {
    std::vector<int> numbers;
    for (const RadioBackup& r : backup_.radios)
        numbers.push_back(r.radio);
    return numbers;
}

RadioConfig& ConfigDocument::radio(int number) {
    // Out-of-range numbers are clamped: 0 gives radio 1's model.
    return *models_[static_cast<std::size_t>(std::clamp(number, 1, kRadioCount) - 1)];
}

QByteArray ConfigDocument::bytes() const {
    // written_ is tried before opened_: after writing edits and then undoing them all, backup_
    // equals only opened_, so the original bytes come back rather than a reformatted file.
    if (backup_ == written_)
        return writtenBytes_;
    if (backup_ == opened_)
        return openedBytes_;
    return BackupToJson(backup_);
}

std::optional<QString> ConfigDocument::write() {
    return writeTo(path_);
}

std::optional<QString> ConfigDocument::writeTo(const QString& path) {
    // Only a file a restore takes is written; the pages' own checks make this a last guard.
    if (const std::string problem = CheckBackup(backup_); !problem.empty())
        return "the configuration would not restore as it is (" + QString::fromStdString(problem) +
               ")";
    // State is updated only after the replace succeeds, so a failed write leaves the document as
    // it was.
    const QByteArray data = bytes();
    if (const auto reason = ReplaceFileContents(path, data))
        return reason;
    written_ = backup_;
    writtenBytes_ = data;
    undo_.setClean();
    if (path != path_) {
        path_ = path;
        emit pathChanged(path_);
    }
    return std::nullopt;
}

void ConfigDocument::load(int radio, BackupSection section, int item) {
    const RadioBackup* values = held(radio);
    if (!values)
        return;
    const SectionRow& row = Section(section);
    RadioConfig& model = this->radio(radio);
    // An item outside 0..items-1, such as -1, reloads the whole section with cause Reported.
    if (item >= 0 && item < row.items)
        model.setItem(section, item, row.get(*values, item), ChangeCause::Reported);
    else
        model.setSection(section, *values, ChangeCause::Reported);
}

void ConfigDocument::save(int radio, BackupSection section, const RadioBackup& proposed, int item) {
    RadioBackup* values = held(radio);
    if (!values) {
        emit refused(QStringLiteral("Radio %1 is not in %2: nothing was changed.")
                         .arg(radio)
                         .arg(QFileInfo(path_).fileName()));
        return;
    }
    const SectionRow& row = Section(section);
    // Starts from the held radio, so only this section's items (or just `item`) come from
    // `proposed`.
    RadioBackup after = *values;
    for (int i = 0; i < row.items; ++i)
        if (item < 0 || i == item)
            row.set(after, i, row.get(proposed, i));
    // The candidate is checked in place within the whole station, with the same check writeTo
    // makes.
    StationBackup check = backup_;
    for (RadioBackup& r : check.radios)
        if (r.radio == radio)
            r = after;
    if (const std::string problem = CheckBackup(check); !problem.empty()) {
        emit refused("Not changed: " + QString::fromStdString(problem));
        return;
    }
    if (after == *values) {
        // Nothing to undo; the page still hears that its value stands.
        load(radio, section, item);
        return;
    }
    // QUndoStack::push runs redo at once, so apply puts the edit in place here.
    undo_.push(new EditCommand(*this, radio, section, item, *values, std::move(after)));
}

void ConfigDocument::apply(int radio, BackupSection section, int item, const RadioBackup& values) {
    RadioBackup* target = held(radio);
    if (!target)
        return;
    const SectionRow& row = Section(section);
    RadioConfig& model = this->radio(radio);
    // One item goes into the model alone; otherwise the whole section is refreshed from `values`,
    // with cause Written.
    if (item >= 0 && item < row.items) {
        row.set(*target, item, row.get(values, item));
        model.setItem(section, item, row.get(values, item), ChangeCause::Written);
        return;
    }
    for (int i = 0; i < row.items; ++i)
        row.set(*target, i, row.get(values, i));
    model.setSection(section, values, ChangeCause::Written);
}

} // namespace tq6
