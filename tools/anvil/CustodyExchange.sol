// SPDX-License-Identifier: MIT
// The exchange's custody ledger as kestrum exercises it, for a development node
// (anvil) that has no exchange precompile. It is placed at 0x…9010 with
// anvil_setCode, so no constructor runs and all state starts zero.
//
// One fallback dispatches on the selector, because kestrum's modifyLiquidity call
// data carries no offset word for the hook data and is not standard ABI:
//   deposit(address asset, uint256 amount)    native only, msg.value == amount:
//                                             the value stays in this account (the
//                                             vault) and is credited as available
//   withdraw(address asset, uint256 want)     pays want from the vault to the
//                                             sender and debits it from available;
//                                             reverts when available is short
//   balanceOf(address owner, address asset)   the owner's available balance
//   initialize(PoolKey key, uint160 sqrtP)    creates the pool once
//   modifyLiquidity(PoolKey key, int24 lower, int24 upper, int256 delta,
//                   bytes32 salt)             +d rests an order of the sender's
//                                             that locks d out of available; -d
//                                             cancels it and unlocks d; the vault
//                                             never moves
pragma solidity 0.8.39;

contract CustodyExchange {
    struct PoolKey {
        address currency0;
        address currency1;
        uint24 fee;
        int24 tickSpacing;
        address hooks;
    }

    mapping(address => uint256) private available;
    mapping(address => uint256) private locked;
    mapping(bytes32 => uint160) private poolPrice;
    mapping(bytes32 => uint256) private positions;

    error UnknownSelector(bytes4 selector);

    fallback(bytes calldata data) external payable returns (bytes memory) {
        bytes4 sel = msg.sig;
        if (sel != 0x47e7ef24) require(msg.value == 0, "value sent to a non-payable call");
        if (sel == 0x47e7ef24) {
            (address asset, uint256 amount) = abi.decode(data[4:], (address, uint256));
            require(asset == address(0), "native coin only");
            require(msg.value == amount, "msg.value != amount");
            available[msg.sender] += amount;
            return "";
        }
        if (sel == 0xf3fef3a3) {
            (address asset, uint256 want) = abi.decode(data[4:], (address, uint256));
            require(asset == address(0), "native coin only");
            require(want > 0 && available[msg.sender] >= want, "nothing to withdraw");
            available[msg.sender] -= want;
            (bool ok,) = payable(msg.sender).call{value: want}("");
            require(ok, "transfer failed");
            return "";
        }
        if (sel == 0xf7888aec) {
            (address owner, address asset) = abi.decode(data[4:], (address, address));
            return abi.encode(asset == address(0) ? available[owner] : 0);
        }
        if (sel == 0x6276cbbe) {
            (PoolKey memory key, uint160 sqrtP) = abi.decode(data[4:], (PoolKey, uint160));
            bytes32 id = keccak256(abi.encode(key));
            require(sqrtP != 0 && poolPrice[id] == 0, "pool exists or zero price");
            poolPrice[id] = sqrtP;
            return "";
        }
        if (sel == 0x5a6bcfda) {
            require(data.length == 292, "modifyLiquidity: 292 bytes");
            (PoolKey memory key, int24 lower, int24 upper, int256 delta, bytes32 salt) =
                abi.decode(data[4:], (PoolKey, int24, int24, int256, bytes32));
            bytes32 id = keccak256(abi.encode(key));
            require(poolPrice[id] != 0, "pool not initialized");
            require(lower < upper && lower % key.tickSpacing == 0 && upper % key.tickSpacing == 0, "bad range");
            bytes32 pos = keccak256(abi.encode(id, msg.sender, lower, upper, salt));
            if (delta > 0) {
                uint256 d = uint256(delta);
                require(available[msg.sender] >= d, "available too low");
                available[msg.sender] -= d;
                locked[msg.sender] += d;
                positions[pos] += d;
            } else {
                require(delta < 0, "zero delta");
                uint256 d = uint256(-delta);
                require(positions[pos] >= d, "no such order");
                positions[pos] -= d;
                locked[msg.sender] -= d;
                available[msg.sender] += d;
            }
            return "";
        }
        revert UnknownSelector(sel);
    }
}
