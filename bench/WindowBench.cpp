#include "views/EntryCardDelegate.h"
#include "views/EntryListModel.h"

#include <QListView>

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;

QList<VaultEntry> entries(int count) {
    QList<VaultEntry> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        VaultEntry entry;
        entry.kind = allEntryKinds[size_t(i % 3)];
        entry.title = QStringLiteral("Eintrag %1").arg(i, 4, 10, QLatin1Char('0'));
        entry.username = QStringLiteral("nutzer%1@example.org").arg(i);
        entry.bankName = QStringLiteral("Beispielbank");
        entry.accountHolder = QStringLiteral("Anna Muster");
        result << entry;
    }
    return result;
}

// What each keystroke in the search field costs the list at 4,096 entries: the model takes the new list whole
// and the list view lays its rows out again.
void BM_EntryListModelReset(benchmark::State& state) {
    const QList<VaultEntry> all = entries(int(state.range(0)));
    const QList<VaultEntry> fewer = all.mid(0, all.size() / 2);
    EntryListModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new EntryCardDelegate(&view));
    view.setUniformItemSizes(true);
    view.resize(800, 600);
    bool toggle = false;
    for (auto _ : state) {
        model.setEntries(toggle ? fewer : all);
        view.doItemsLayout();
        toggle = !toggle;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(all.size() + fewer.size()) / 2);
}
BENCHMARK(BM_EntryListModelReset)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
