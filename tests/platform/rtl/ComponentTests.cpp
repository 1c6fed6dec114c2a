#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"

namespace {

// Records what it is told and whether it is gone.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, std::string name) : TComponent(owner), log_(log) {
    Name = std::move(name);
  }
  ~Probe() override { log_->push_back("free " + Name + (IsDestroying() ? " destroying" : "")); }
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (c != nullptr) log_->push_back(Name + (op == opInsert ? " +" : " -") + c->Name);
    if (op == opRemove && c == Watched) Watched = nullptr;
  }
  TComponent* Watched = nullptr;

 private:
  std::vector<std::string>* log_;
};

}  // namespace

TEST(Component, OwnerFreesWhatItOwns) {
  std::vector<std::string> log;
  auto* root = new Probe(nullptr, &log, "root");
  auto* a = new Probe(root, &log, "a");
  auto* b = new Probe(root, &log, "b");
  new Probe(a, &log, "a1");
  EXPECT_EQ(root->GetComponentCount(), 2);
  EXPECT_EQ(root->GetComponent(1), b);
  EXPECT_EQ(b->GetOwner(), root);
  EXPECT_EQ(b->GetComponentIndex(), 1);
  EXPECT_EQ(root->FindComponent("A"), a);
  EXPECT_THROW(root->GetComponent(2), EListError);
  delete root;
  // Every owned component is freed, each seeing the destroying state from its own destructor on.
  for (const char* name : {"a1", "a", "b"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), std::string("free ") + name + " destroying"), log.end())
        << name;
  }
}

TEST(Component, DeletingAChildLeavesItsOwner) {
  std::vector<std::string> log;
  Probe root(nullptr, &log, "root");
  auto* a = new Probe(&root, &log, "a");
  auto* b = new Probe(&root, &log, "b");
  log.clear();
  delete a;
  EXPECT_EQ(root.GetComponentCount(), 1);
  EXPECT_EQ(root.GetComponent(0), b);
  // The owner and its remaining components hear that a left.
  EXPECT_EQ(log, (std::vector<std::string>{"free a", "b -a", "root -a"}));
  // Moving a component to another owner.
  Probe other(nullptr, &log, "other");
  other.InsertComponent(b);
  EXPECT_EQ(root.GetComponentCount(), 0);
  EXPECT_EQ(b->GetOwner(), &other);
}

TEST(Component, FreeNotificationClearsReferences) {
  std::vector<std::string> log;
  Probe viewer(nullptr, &log, "viewer");
  auto* table = new Probe(nullptr, &log, "table");
  viewer.Watched = table;
  table->FreeNotification(&viewer);
  delete table;
  EXPECT_EQ(viewer.Watched, nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "viewer -table"), log.end());
  // Both directions: the watcher going first does not leave a dangling peer behind.
  auto* watcher = new Probe(nullptr, &log, "watcher");
  Probe target(nullptr, &log, "target");
  target.FreeNotification(watcher);
  delete watcher;  // target must not tell the freed watcher anything when it goes
}

TEST(Component, OwnedPeersNotifiedDuringOwnerDestruction) {
  std::vector<std::string> log;
  auto* form = new Probe(nullptr, &log, "form");
  auto* view = new Probe(form, &log, "view");
  auto* list = new Probe(form, &log, "list");
  view->Watched = list;
  list->FreeNotification(view);
  delete form;  // list is freed first (last created), then view: view must hear of list first
  const auto told = std::find(log.begin(), log.end(), "view -list");
  const auto viewFreed = std::find(log.begin(), log.end(), "free view destroying");
  EXPECT_NE(told, log.end());
  EXPECT_LT(told, viewFreed);
}
