// The input rules of the sign-in form and the feedback dialog.

const SIGN_IN_EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
// Replies go out by mail, so the feedback form asks for a top-level domain of two letters or more.
const FEEDBACK_EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]{2,}$/;

export const CODE_LENGTH = 6;

export function sign_in_email_ok(email: string): boolean {
  return SIGN_IN_EMAIL.test(email.trim());
}

export function feedback_email_ok(email: string): boolean {
  return FEEDBACK_EMAIL.test(email.trim());
}

/** What the code field keeps of a typed or pasted text: its digits, at most six. */
export function code_digits(text: string): string {
  return text.replace(/\D/g, '').slice(0, CODE_LENGTH);
}
