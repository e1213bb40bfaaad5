import type { ReactNode } from "react";
import { cojsonInternals } from "jazz-tools";
import { JazzReactProvider } from "jazz-tools/react";
import { AppAccount } from "./schema";

// With no peers a record that is not in local storage will never arrive, so
// asking again only delays the unavailable answer.
cojsonInternals.setCoValueLoadingMaxRetries(0);

// Opens (or on first start creates) the local account. Children render only
// once it is open; until then nothing is drawn at all.
export function StoreProvider({ children }: { children: ReactNode }) {
  return (
    <JazzReactProvider sync={{ when: "never" }} AccountSchema={AppAccount} defaultProfileName="Guest">
      {children}
    </JazzReactProvider>
  );
}
