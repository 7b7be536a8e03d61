#pragma once
// Game managers: engine objects that carry engine-wide settings and services.
// Global managers live for the whole run (global managers file); level
// managers belong to the active scene. A manager is named after its class and
// leaves its context slot when it is destroyed.
#include "Runtime/BaseClasses/ObjectDefines.h"

class GameManager : public Object
{
    ZELTO_DECLARE_OBJECT(GameManager, Object)
public:
    GameManager(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
    ~GameManager() override { ThreadedCleanup(); }

    virtual bool ShouldWriteForBuild() const { return true; }
    virtual void NetworkOnApplicationQuit() {}
    virtual void NetworkUpdate() {}

    // Empties every context slot that points to this manager.
    void MainThreadCleanup() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void ThreadedCleanup() {}
};

class GlobalGameManager : public GameManager
{
    ZELTO_DECLARE_OBJECT(GlobalGameManager, GameManager)
public:
    GlobalGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
    ~GlobalGameManager() override { ThreadedCleanup(); }

    // The class name of the object's own class.
    const char* GetName() const override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void ThreadedCleanup() {}
};

class LevelGameManager : public GameManager
{
    ZELTO_DECLARE_OBJECT(LevelGameManager, GameManager)
public:
    LevelGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
    ~LevelGameManager() override { ThreadedCleanup(); }

    const char* GetName() const override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void ThreadedCleanup() {}
};
