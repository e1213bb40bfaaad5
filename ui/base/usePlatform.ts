import { useEffect, useState } from "react";
import { platform as readPlatform } from "../platform/os";
import { setEffects } from "../platform/window";

export interface PlatformFacts {
  platform: string;
  isMacOS: boolean;
  isWindows: boolean;
  isLinux: boolean;
}

function facts(platform: string): PlatformFacts {
  return { platform, isMacOS: platform === "macos", isWindows: platform === "windows", isLinux: platform === "linux" };
}

// The host answers asynchronously, so the facts read "unknown" for the first
// render and are then fixed for the component's life.
export function usePlatform(): PlatformFacts {
  const [platform, setPlatform] = useState("unknown");

  useEffect(() => {
    let current = true;
    readPlatform().then(
      (name) => {
        if (!current) return;
        setPlatform(name);
        if (name === "macos") {
          setEffects({ effects: ["sidebar"], state: "followsWindowActiveState" }).catch((error: unknown) =>
            console.error("Failed to apply window vibrancy:", error),
          );
        }
      },
      (error: unknown) => console.error("Failed to read the platform:", error),
    );
    return () => {
      current = false;
    };
  }, []);

  return facts(platform);
}
