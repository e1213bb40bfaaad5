import { useState, type ReactNode } from "react";
import { installFakeHost } from "./fakeHost";
import { freshRecords } from "./fakeRecordsHost";

// For tests, which start the program many times in one document: the records
// as a fresh start has them (none), or as the last start left them (`kept`),
// taken when this mounts, with a host to answer their writes if the test has
// none of its own.
export function FreshStore({ kept = false, children }: { kept?: boolean; children: ReactNode }) {
  useState(() => {
    if (!window.webkit?.messageHandlers?.ipc) installFakeHost({});
    if (!kept) freshRecords();
    return true;
  });
  return <>{children}</>;
}
