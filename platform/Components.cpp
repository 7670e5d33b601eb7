// Component ownership and actions: the same on every system.
#include <algorithm>

#include "platform/Forms.h"

namespace tarnis {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents()
{
    // Last first, and each one out of the list before it goes, so a component
    // that looks at its owner's list while it is freed sees no freed entry.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        child->owner_ = nullptr;
        delete child;
    }
}

void TComponent::Remove(TComponent* child)
{
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end()) components_.erase(it);
}

TAction::TAction(TComponent* owner) : TComponent(owner) {}

bool TAction::Execute()
{
    if (!OnExecute) return false;
    // A handler may free the action; run a copy.
    TNotifyEvent handler = OnExecute;
    handler(this);
    return true;
}

TActionList::TActionList(TComponent* owner) : TComponent(owner) {}

TAction* TActionList::Add(const std::string& caption, TShortCut shortCut, TNotifyEvent onExecute)
{
    auto* action = new TAction(this);
    action->Caption = caption;
    action->ShortCut = shortCut;
    action->OnExecute = std::move(onExecute);
    return action;
}

TAction* TActionList::Find(TShortCut shortCut) const
{
    if (shortCut == 0) return nullptr;
    for (TComponent* component : Components()) {
        auto* action = dynamic_cast<TAction*>(component);
        if (action && action->ShortCut == shortCut) return action;
    }
    return nullptr;
}

}  // namespace tarnis
