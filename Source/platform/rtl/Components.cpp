/*
 * Keeps the ownership tree and the free-notification links of TComponent. An owner lists its
 * children in FComponents, and each child points back through FOwner; the owner deletes them
 * last-first when it goes. Free-notification peers are kept in both components' FFreeNotifies
 * lists, so whichever is destroyed first tells the other through Notification(opRemove).
 * Notification carries joins, leaves and peer deaths alike, and its default passes each one down
 * the subtree.
 */
#include <algorithm>

#include "Classes.h"
#include "SysUtils.h"

// Joining goes through InsertComponent, so the new owner hears opInsert; a null owner leaves the
// component without one.
TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

// Destroying marks the whole subtree before anyone is told, so notified code can test
// IsDestroying. Peers hear first, then the children are freed, and leaving the owner comes last;
// that step does nothing when the owner has already cleared FOwner.
TComponent::~TComponent() {
  Destroying();
  // Peers drop their references to this component; a peer may remove itself from the list while it is told.
  while (!FFreeNotifies.empty()) {
    TComponent* peer = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Dropping this component from the peer's list before telling it means the default
    // Notification finds no link left to remove.
    auto& back = peer->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    peer->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  // Components already marked stop the recursion, so a derived destructor may call it before this
  // destructor runs.
  if (FDestroying) return;
  FDestroying = true;
  for (TComponent* c : FComponents) c->Destroying();
}

TComponent* TComponent::GetComponent(int index) const {
  if (index < 0 || index >= GetComponentCount()) {
    throw EListError(Format("List index out of bounds (%d)", index));
  }
  return FComponents[static_cast<size_t>(index)];
}

int TComponent::GetComponentIndex() const {
  if (FOwner == nullptr) return -1;
  const auto& list = FOwner->FComponents;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // An empty name matches nothing, so unnamed components are never found.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->Name, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // Inserting into the current owner does nothing, so there is no duplicate entry and no repeated
  // opInsert.
  if (AComponent == nullptr || AComponent->FOwner == this) return;
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner != this) return;
  // The owner is told while the child is still listed, so the default Notification passes opRemove
  // down to the child as well.
  Notification(AComponent, opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Each child leaves the list from its own destructor; take the last one first.
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    FComponents.pop_back();
    // Clearing FOwner first keeps the child's destructor from calling RemoveComponent here; this
    // loop sends the opRemove instead.
    child->FOwner = nullptr;
    Notification(child, opRemove);
    delete child;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Both lists skip duplicates, so one RemoveFreeNotification undoes any number of
  // FreeNotification calls.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
  }
  auto& other = AComponent->FFreeNotifies;
  if (std::find(other.begin(), other.end(), this) == other.end()) other.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
  auto& other = AComponent->FFreeNotifies;
  other.erase(std::remove(other.begin(), other.end(), this), other.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // A component that leaves or dies stops being a peer, in both directions.
  if (Operation == opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // A child may delete siblings while it is told; walk a copy and skip the ones that left.
  const std::vector<TComponent*> children = FComponents;
  for (TComponent* child : children) {
    if (std::find(FComponents.begin(), FComponents.end(), child) != FComponents.end()) {
      child->Notification(AComponent, Operation);
    }
  }
}
