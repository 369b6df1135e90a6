#pragma once
// Starts of the program with root's rights judge, move aside and make their folders one at a time.
// A folder is moved aside by its name, and where every user may add to the folder above (the
// data folder's), another start may fill that name in the very moment the first start's move
// frees it: taking turns, no start ever moves another's new folder, in use already, by mistake.
// The turn is a lock on a file of root's in /run that no one else may open, so no user can hold
// it and keep the starts waiting. Where there is no such file (not root, no /run, a file of
// someone else's there) or the turn does not come within some seconds, the start goes on without
// it: a move aside still puts back a folder of the program's that it took by mistake.
//
//   const StartsInTurn turn;  // until it goes, no other start of root's judges or moves a folder
namespace kestrelink::platform {

class StartsInTurn {
public:
    StartsInTurn() noexcept;
    ~StartsInTurn();
    StartsInTurn(const StartsInTurn&) = delete;
    StartsInTurn& operator=(const StartsInTurn&) = delete;

private:
    int fd_ = -1;
};

}  // namespace kestrelink::platform
