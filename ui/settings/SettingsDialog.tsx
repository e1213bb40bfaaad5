import { useState } from "react";
import { BellIcon, CircleDollarSignIcon, InfoIcon, MailIcon, PaletteIcon, WrenchIcon } from "lucide-react";
import { cn } from "../components/cn";
import { Dialog, DialogContent, DialogTitle } from "../components/dialog";
import { AboutSection } from "./AboutSection";
import { AdvancedSection } from "./AdvancedSection";
import { AppearanceSection } from "./AppearanceSection";
import { ContactSection } from "./ContactSection";
import { NotificationsSection } from "./NotificationsSection";
import { PricesSection } from "./PricesSection";
import { useAdvancedSettings } from "./useAdvancedSettings";

export type SettingsSectionId = "appearance" | "notifications" | "prices" | "contact" | "about" | "advanced";

const SECTIONS = [
  { id: "appearance", label: "Appearance", icon: PaletteIcon, Content: AppearanceSection },
  { id: "notifications", label: "Notifications", icon: BellIcon, Content: NotificationsSection },
  { id: "prices", label: "Prices", icon: CircleDollarSignIcon, Content: PricesSection },
  { id: "contact", label: "Contact", icon: MailIcon, Content: ContactSection },
  { id: "about", label: "About", icon: InfoIcon, Content: AboutSection },
  { id: "advanced", label: "Advanced", icon: WrenchIcon, Content: AdvancedSection },
] as const;

interface SettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialSection?: SettingsSectionId;
}

export function SettingsDialog({ open, onOpenChange, initialSection = "appearance" }: SettingsDialogProps) {
  const advanced = useAdvancedSettings();
  const [active, setActive] = useState<SettingsSectionId>(initialSection);
  // Opening, or a new initial section while open, starts at that section
  // before anything of the previous one is drawn.
  const [opener, setOpener] = useState({ open, initialSection });
  if (opener.open !== open || opener.initialSection !== initialSection) {
    setOpener({ open, initialSection });
    if (open) setActive(initialSection);
  }

  const listed = SECTIONS.filter((section) => section.id !== "advanced" || advanced.enabled);
  const Content = SECTIONS.find((section) => section.id === active)!.Content;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent size="large" aria-describedby={undefined}>
        <header className="flex h-12 shrink-0 items-center border-b px-5">
          <DialogTitle>Settings</DialogTitle>
        </header>
        <div className="flex min-h-0 flex-1">
          <nav aria-label="Settings" className="flex w-56 shrink-0 flex-col gap-0.5 overflow-y-auto border-r py-3 pr-2">
            {listed.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                aria-current={id === active ? "page" : undefined}
                onClick={() => setActive(id)}
                className={cn(
                  "flex h-8 w-full items-center gap-2.5 rounded-r-md border-l-2 pr-2 pl-4 text-left text-[13px] outline-none transition-colors",
                  "focus-visible:ring-[3px] focus-visible:ring-ring/50 [&_svg]:size-4 [&_svg]:shrink-0",
                  id === active
                    ? "border-primary bg-primary/10 font-medium text-primary"
                    : "border-transparent text-muted-foreground hover:bg-muted hover:text-foreground",
                )}
              >
                <Icon />
                {label}
              </button>
            ))}
          </nav>
          <div className="min-w-0 flex-1 overflow-y-auto p-6">
            <Content />
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
